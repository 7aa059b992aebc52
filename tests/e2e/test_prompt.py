"""The key prompt on a real terminal: a pseudo-terminal stands in for the
user's console.  One key, without Enter, decides; nothing is echoed; the
terminal's settings are the same afterwards as before."""

import os
import signal
import select
import subprocess
import termios
import time
import unittest

import e2e_util as u
from e2e_util import Case

TEXT = u.cabinet("Hello from the cabinet")
CLEANED = u.dos("Hello from the cabinet")
CLEAR = b"\x1b[2J\x1b[H"
PROMPT = b"PRESS Q to QUIT or ANY KEY TO CONTINUE:  \r\n"


def read_until(fd, proc, marker, timeout=10.0):
    """Reads the terminal's output until `marker` shows or the program ends."""
    data = b""
    deadline = time.monotonic() + timeout
    while marker not in data and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif proc.poll() is not None:
            break
    return data


def read_rest(fd, proc, until=None, timeout=30.0):
    """Reads the terminal's output until the program has ended and, when
    `until` is given, that text has arrived: what a program writes just
    before it ends reaches the other side of a pseudo-terminal later, by a
    kernel thread that a loaded machine may run well after the exit."""
    data = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if until is not None and data.endswith(until) and proc.poll() is not None:
            break
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif proc.poll() is not None and until is None:
            break
    return data


def pending_input(fd):
    """What is left unread in the terminal's input queue."""
    attrs = termios.tcgetattr(fd)
    raw = list(attrs)
    raw[3] &= ~termios.ICANON
    raw[6] = list(attrs[6])
    raw[6][termios.VMIN] = 0
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    try:
        return os.read(fd, 4096)
    except BlockingIOError:
        return b""
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, attrs)


@unittest.skipIf(u.wrapped(), "a pseudo-terminal of this machine cannot reach a wrapped console")
class Prompt(Case):
    def test_one_key_on_a_terminal(self):
        rows = [
            (b"x", False, "a key without Enter continues"),
            (b"q", True, "q quits"),
            (b"Q", True, "Q quits"),
            (b"\x03", "interrupt", "Ctrl-C ends the run as an interrupt would: status 130, no file changed"),
            (b"\x1b[A", False, "a cursor key: no character code, its whole sequence is read"),
            (b"\x1bOP", False, "a function key"),
            (signal.SIGTERM, None, "killed while waiting: the terminal is restored all the same"),
        ]
        for key, quits, why in rows:
            with self.subTest(why):
                self.press(key, quits)

    def press(self, key, quits):
        u.write(self.dir, "MAIL.PFC", TEXT)
        # Each row starts without a cleaned text file: Q then leaves an empty one.
        if os.path.exists(os.path.join(self.dir, "MAIL.ASC")):
            os.remove(os.path.join(self.dir, "MAIL.ASC"))
        earlier = b"an earlier cleaned text\r\n"
        if quits == "interrupt":
            u.write(self.dir, "MAIL.ASC", earlier)
        master, slave = os.openpty()
        try:
            before = termios.tcgetattr(slave)
            proc = subprocess.Popen(u.command("MAIL.PFC"), cwd=self.dir, stdin=slave, stdout=slave,
                                    stderr=subprocess.PIPE, start_new_session=True)
            try:
                shown = read_until(master, proc, PROMPT)
                self.assertIn(PROMPT, shown)
                self.assertTrue(shown.startswith(CLEAR), shown[:20])
                # The program waits, in raw mode, for exactly one key.
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    lflag = termios.tcgetattr(slave)[3]
                    if not lflag & (termios.ECHO | termios.ICANON | termios.ISIG):
                        break
                    time.sleep(0.01)
                self.assertFalse(termios.tcgetattr(slave)[3] & (termios.ECHO | termios.ICANON | termios.ISIG))
                self.assertIsNone(proc.poll())
                if isinstance(key, bytes):
                    os.write(master, key)
                else:
                    proc.send_signal(key)
                rest = read_rest(master, proc, b"PFC CLEANED!\r\n\r\n" if quits is False else None)
                status = proc.wait(timeout=10)
                err = proc.stderr.read()
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stderr.close()
            self.assertEqual(status, 130 if quits == "interrupt" else 0 if quits is not None else -key)
            self.assertEqual(termios.tcgetattr(slave), before)
            self.assertEqual(pending_input(slave), b"")
        finally:
            os.close(master)
            os.close(slave)
        if quits is None:
            self.assertEqual((rest, err), (b"", b""))
        elif quits == "interrupt":
            self.assertEqual((rest, err), (b"", b""))
            self.assertEqual(u.read(self.dir, "MAIL.ASC"), earlier)
            self.assertEqual(u.listing(self.dir), ["MAIL.ASC", "MAIL.PFC"])
        elif quits:
            self.assertEqual((rest, err), (b"", b""))
            self.assertEqual(u.read(self.dir, "MAIL.ASC"), b"")
        else:
            self.assertEqual(rest, b"\r\nCLEANING PFC FILE: MAIL.PFC\r\nPFC CLEANED!\r\n\r\n")
            # The fixture is plain text: cleaned, with a warning.
            self.assertEqual(err, u.not_a_cabinet("MAIL.PFC"))
            self.assertEqual(u.read(self.dir, "MAIL.ASC"), CLEANED)

    def test_an_error_message_on_a_terminal_ends_its_line(self):
        # On a terminal the shell's prompt must not follow on the message's
        # last line; the line on standard error comes after it.
        rows = [(("MISSING.PFC",), b"ERROR: File MISSING.PFC not found!\r\n\r\n"
                 b"       Please insure you are in the correct directory\r\n"
                 b"       and that this file exists.\r\n",
                 b"drombix: MISSING.PFC: No such file or directory\r\n"),
                (("MAIL.PFC", "-v"), b"ERROR: Bad Input for -eb: -v !\r\n\r\n       Must be one of -e, -b, -eb, -be.\r\n",
                 b"drombix: -v: holds neither b nor e\r\n")]
        u.write(self.dir, "MAIL.PFC", TEXT)
        for args, shown, reason in rows:
            with self.subTest(args=args):
                master, slave = os.openpty()
                try:
                    proc = subprocess.Popen(u.command(*args), cwd=self.dir, stdin=slave, stdout=slave,
                                            stderr=slave, start_new_session=True)
                    status = proc.wait(timeout=10)
                    out = read_rest(master, proc, timeout=1.0)
                finally:
                    os.close(master)
                    os.close(slave)
                self.assertEqual((status, out), (1, shown + reason))


if __name__ == "__main__":
    u.main()
