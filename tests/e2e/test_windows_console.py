"""The title prompt of the Windows build on a real console.

Runs only for a Windows build under an emulator (DROMBIX_WRAPPER set, the
binary a .exe), in a terminal of its own (tmux, on a private server): the
emulator gives the program a console there, so the Windows console layer
itself is what clears the screen and reads the key.  Each row sends one key
without Enter and checks what the screen shows, what is on disk, the exit
status, that the key was not echoed and that the terminal's settings are
what they were.
"""

import os
import shlex
import shutil
import subprocess
import time
import unittest

import e2e_util as e2e

PROMPT_LINE = e2e.PROMPT.rstrip("\n").rstrip()
CABINET = b"\x00\x01Mail from ann@example.com\r\nsee you\n"
ASC = b" Mail from ann@example.com \r\nsee you\r\n"
EML = b"\r\nexample.com\r\n\tann@example.com\r\n"
JUNK = "JUNK-BEFORE-THE-RUN"


def tmux(server, *args, check=True):
    return subprocess.run(["tmux", "-L", server, *args], check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=30)


@unittest.skipIf(shutil.which("tmux") is None, "no tmux on this machine")
class WindowsPrompt(e2e.Case):
    def setUp(self):
        if not (e2e.wrapped() and e2e.BINARY.lower().endswith(".exe")):
            self.skipTest("needs the Windows build under an emulator")
        super().setUp()

    def session(self, key):
        """Runs the program on CASE.PFC -e in a fresh terminal, sends `key`
        once the prompt is up, and returns the screen at the end."""
        server = "drombix-win-%d" % os.getpid()
        e2e.write(self.dir, "CASE.PFC", CABINET)
        env = " ".join("%s=%s" % (k, shlex.quote(os.environ[k]))
                       for k in ("WINEPREFIX", "WINEDEBUG", "HOME", "PATH") if k in os.environ)
        script = ("cd %s; export %s; stty -g >stty.before; echo %s; %s; echo EXIT=$?; "
                  "stty -g >stty.after; echo DONE; sleep 60"
                  % (shlex.quote(self.dir), env, JUNK, shlex.join(e2e.command("CASE.PFC", "-e"))))
        tmux(server, "kill-server", check=False)
        tmux(server, "new-session", "-d", "-x", "100", "-y", "40", script)
        try:
            screen = self.wait(server, lambda s: PROMPT_LINE in s, 60)
            # The key must reach the program after it has switched its
            # console to raw input, which follows the prompt at once.
            time.sleep(1.0)
            tmux(server, "send-keys", key)
            return self.wait(server, lambda s: "DONE" in s, 60)
        finally:
            tmux(server, "kill-server", check=False)
        return screen

    def wait(self, server, ready, limit):
        deadline = time.monotonic() + limit
        while True:
            screen = tmux(server, "capture-pane", "-p").stdout
            if ready(screen):
                return screen
            if time.monotonic() > deadline:
                self.fail("timed out; the screen shows:\n" + screen)
            time.sleep(0.1)

    def test_one_key_without_enter(self):
        rows = [
            ("x", True, "an ordinary key continues"),
            ("q", False, "q quits"),
            ("Q", False, "Q quits"),
            ("C-c", "interrupt", "Ctrl-C ends the run as an interrupt would: status 130, no file made"),
            ("Up", True, "a cursor key has no code and continues"),
            ("F5", True, "a function key has no code and continues"),
        ]
        for key, goes_on, why in rows:
            with self.subTest(why=why):
                for name in ("CASE.ASC", "CASE.eml"):
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))
                screen = self.session(key)
                lines = [line.rstrip() for line in screen.split("\n")]
                exit_line = "EXIT=130" if goes_on == "interrupt" else "EXIT=0"
                self.assertIn(exit_line, lines, screen)
                self.assertNotIn(JUNK, screen, "the screen was not cleared")
                prompt = [i for i, line in enumerate(lines) if line.startswith(PROMPT_LINE)]
                self.assertEqual(len(prompt), 1, screen)
                # Nothing after the prompt, and then the run's next line.
                self.assertEqual(lines[prompt[0]:prompt[0] + 2],
                                 [PROMPT_LINE, "" if goes_on is True else exit_line],
                                 "the key was echoed:\n" + screen)
                self.assertEqual(e2e.read(self.dir, "stty.before"), e2e.read(self.dir, "stty.after"))
                if goes_on == "interrupt":
                    self.assertNotIn("CLEANING PFC FILE: CASE.PFC", screen)
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "CASE.ASC")))
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "CASE.eml")))
                elif goes_on:
                    self.assertIn("PFC CLEANED!", lines, screen)
                    self.assertEqual(e2e.read(self.dir, "CASE.ASC"), ASC)
                    self.assertEqual(e2e.read(self.dir, "CASE.eml"), EML)
                else:
                    self.assertNotIn("CLEANING PFC FILE: CASE.PFC", screen)
                    self.assertEqual(e2e.read(self.dir, "CASE.ASC"), b"")
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "CASE.eml")))


if __name__ == "__main__":
    e2e.main()
