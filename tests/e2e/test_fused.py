"""A run asking for a list without the trace builds it from the cleaned
lines while they are written, without reading the cleaned text file back;
it must be indistinguishable from the lists reading the file one after
the other (the test program named by DROMBIX_READBACK, built with the
tests, runs that way): the same files, bytes, console
text, status and stderr, also when a file cannot be made, written or read
back and when memory runs out."""

import os
import random
import resource
import shutil
import signal
import stat
import sys
import tempfile
import unittest

import e2e_util as u
import test_differential as gen

TOOLS = {"readback": os.path.abspath(os.environ["DROMBIX_READBACK"]) if os.environ.get("DROMBIX_READBACK") else ""}

posix = unittest.skipIf(os.name != "posix" or u.wrapped(), "needs POSIX limits and permissions")


def snapshot(folder):
    return {name: u.read(folder, name) for name in u.listing(folder)}


@unittest.skipIf(not os.path.exists(TOOLS["readback"]), "needs the read-back test program (DROMBIX_READBACK)")
class Fused(unittest.TestCase):
    def both(self, data, word="-be", prepare=None, preexec_fn=None):
        """Runs `word` on `data` fused and sequential in fresh folders and
        asserts the same outcome; returns the fused run."""
        seen = []
        for sequential in (False, True):
            with tempfile.TemporaryDirectory(prefix="drombix-fused-") as folder:
                u.write(folder, "MAIL.PFC", data)
                if prepare is not None:
                    prepare(folder)
                saved = u.BINARY
                if sequential:
                    u.BINARY = TOOLS["readback"]
                try:
                    r = u.run(folder, "MAIL.PFC", word, stdin=None, preexec_fn=preexec_fn)
                finally:
                    u.BINARY = saved
                for name in u.listing(folder):
                    os.chmod(os.path.join(folder, name), stat.S_IRUSR | stat.S_IWUSR)
                seen.append((r.status, r.raw, r.stderr, snapshot(folder)))
        fused, sequential = seen
        self.assertEqual(fused[0], sequential[0], "status")
        self.assertEqual(fused[1], sequential[1], "console")
        self.assertEqual(fused[2], sequential[2], "stderr")
        self.assertEqual(sorted(fused[3]), sorted(sequential[3]), "files on disk")
        for name in fused[3]:
            self.assertEqual(fused[3][name], sequential[3][name], name)
        return fused

    def test_random_cabinets(self):
        rng = random.Random(4242)
        for i in range(60):
            data = gen.dense(rng) if i % 2 else gen.cabinet(rng)
            with self.subTest(i=i):
                status, _console, _err, files = self.both(data, rng.choice(["-be", "-eb", "-bev", "-e", "-b"]))
                self.assertEqual(status, 0)
                self.assertIn("MAIL.ASC", files)

    @unittest.skipIf(not hasattr(os, "sched_setaffinity"), "needs processor affinity")
    def test_one_and_two_processors(self):
        # On one processor the cabinet file is read, the cleaned text
        # written and the lists built on the run's own thread; on two the
        # lists keep their threads. A text of several buffers, a cabinet
        # file of several blocks.
        rng = random.Random(77)
        parts = []
        size = 0
        while size < 3 * 1024 * 1024:
            parts.append(gen.dense(rng) if len(parts) % 2 else gen.cabinet(rng))
            size += len(parts[-1])
        data = b"".join(parts)
        first = min(os.sched_getaffinity(0))
        both = sorted(os.sched_getaffinity(0))[:2]
        for cpus in ({first}, set(both)):
            for word in ("-be", "-e"):
                with self.subTest(cpus=sorted(cpus), word=word):
                    status, _console, _err, files = self.both(
                        data, word, preexec_fn=lambda cpus=cpus: os.sched_setaffinity(0, cpus))
                    self.assertEqual(status, 0)
                    self.assertGreater(len(files["MAIL.ASC"]), 1024 * 1024)

    def test_files_that_cannot_be_made(self):
        # A folder in the place of a list file: no user may create that file.
        data = gen.dense(random.Random(7))
        for name in ["MAIL.eml", "MAIL.bkm"]:
            with self.subTest(name):
                status, console, _err, files = self.both(data, prepare=lambda f: os.mkdir(os.path.join(f, name)))
                self.assertEqual(status, 1)
                self.assertIn("ERROR", console.decode("latin-1"))
                # Reported before the prompt: no file is written at all.
                self.assertNotIn("MAIL.ASC", files)
                self.assertNotIn("MAIL.eml", files)

    @posix
    def test_file_size_limits(self):
        # Address and link files larger than the cleaned text, so that a
        # limit can fall inside each of the three files.
        mixed = ["u%05d@d%05d.com http://h%05d.org/p" % (i, i, i) for i in range(300)]
        rows = [(gen.dense(random.Random(11)) * 4, "nested and repeated names"),
                (u.cabinet(*["u%05d@d%05d.com" % (i, i) for i in range(300)]), "addresses"),
                (u.cabinet(*mixed), "addresses and links")]
        for data, why in rows:
            with tempfile.TemporaryDirectory() as folder:
                u.write(folder, "MAIL.PFC", data)
                self.assertEqual(u.run(folder, "MAIL.PFC", "-be", stdin=None).status, 0)
                sizes = [os.path.getsize(os.path.join(folder, n)) for n in ["MAIL.ASC", "MAIL.eml", "MAIL.bkm"]]
            # Limits below, inside and just above each file.
            for limit in sorted({1} | {s // 2 for s in sizes} | {s + 1 for s in sizes}):
                def limited(limit=limit):
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                with self.subTest(why, limit=limit):
                    self.both(data, preexec_fn=limited)

    @posix
    def test_cleaned_text_that_cannot_be_read_back(self):
        # Under the mask 0444 the cleaned text file is made write-only, so
        # a user without privileges could not open it again for reading; the
        # lists read it back through the run's own descriptor, which reads,
        # so both ways of building them complete the run. As the user
        # nobody, with a copy of the binary that user can reach.
        where = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, where)
        os.chmod(where, 0o755)
        binary = os.path.join(where, "drombix")
        shutil.copy2(u.BINARY, binary)
        os.chmod(binary, 0o755)

        def masked():
            os.umask(0o444)
            u.drop_privileges()

        readback = os.path.join(where, "drombix_readback")
        shutil.copy2(TOOLS["readback"], readback)
        os.chmod(readback, 0o755)
        saved = u.BINARY, TOOLS["readback"]
        u.BINARY, TOOLS["readback"] = binary, readback

        def restore():
            u.BINARY, TOOLS["readback"] = saved
        self.addCleanup(restore)
        data = gen.dense(random.Random(5))
        for word in ["-be", "-e", "-b"]:
            with self.subTest(word):
                status, console, _err, files = self.both(data, word, prepare=lambda f: os.chmod(f, 0o777),
                                                         preexec_fn=masked)
                self.assertEqual(status, 0, console[-300:])
                self.assertIn("MAIL.ASC", files)
                self.assertEqual("MAIL.eml" in files, "e" in word)
                self.assertEqual("MAIL.bkm" in files, "b" in word)

    @posix
    def test_memory_running_out(self):
        if u.sanitized():
            self.skipTest("the address sanitizer needs more address space than any useful limit")
        # Counts on both sides of where the lists stop fitting under the
        # limit: where only one list at a time fits, the run must still
        # succeed as the passes one after the other do.
        limit = 48 << 20
        for count in [20000, 40000, 60000, 80000, 100000, 120000]:
            data = u.cabinet(*["u%06d@d%06d.com see http://h%06d.org/p" % (i, i, i) for i in range(count)])
            with self.subTest(count=count):
                self.both(data, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))


if __name__ == "__main__":
    gen.BINARY = os.path.abspath(sys.argv[1])
    u.main()
