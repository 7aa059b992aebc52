"""scripts/install-deps.sh, which both of the README's set-up commands and
CI start with: apt-get runs directly as root, through sudo otherwise, only
for the packages not yet installed, and not at all when none is missing.

The script runs with a PATH of stand-ins only: `id` gives the user id the
case asks for, `dpkg-query` knows the packages the case calls installed,
`apt-get` and `sudo` (present or not) write what they were asked to a log.
"""

import os
import shutil
import subprocess
import unittest

import e2e_util as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, "..", "..", "scripts", "install-deps.sh"))
BASE = "cmake make g++ libgtest-dev python3 zlib1g-dev"

STANDINS = {
    "id": 'echo "$FAKE_UID"\n',
    "dpkg-query": ('for p in $FAKE_INSTALLED; do\n'
                   '  [ "$p" = "$3" ] && { echo "install ok installed"; exit 0; }\n'
                   'done\n'
                   'echo "dpkg-query: no packages found matching $3" >&2; exit 1\n'),
    "apt-get": 'echo "apt-get $* [DEBIAN_FRONTEND=$DEBIAN_FRONTEND]" >>"$FAKE_LOG"\n',
    "sudo": 'echo "sudo $*" >>"$FAKE_LOG"\nexec "$@"\n',
}


@unittest.skipIf(e2e.wrapped() or shutil.which("env") is None, "runs the host's shell script")
class InstallDeps(e2e.Case):
    def run_script(self, uid, installed, sudo, *extra):
        """Runs the script as user `uid`; returns status, stderr and log lines."""
        bindir = os.path.join(self.dir, "bin")
        os.makedirs(bindir, exist_ok=True)
        for name, body in STANDINS.items():
            if name == "sudo" and not sudo:
                continue
            path = os.path.join(bindir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        os.symlink(shutil.which("env"), os.path.join(bindir, "env"))
        log = os.path.join(self.dir, "log")
        env = {"PATH": bindir, "FAKE_UID": str(uid), "FAKE_INSTALLED": installed, "FAKE_LOG": log}
        proc = subprocess.run(["/bin/sh", SCRIPT, *extra], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        lines = []
        if os.path.exists(log):
            with open(log) as f:
                lines = f.read().splitlines()
        return proc.returncode, proc.stderr.decode(), lines

    def test_who_runs_apt_get(self):
        update = "apt-get update -qq [DEBIAN_FRONTEND=noninteractive]"
        install = "apt-get install -y -qq %s [DEBIAN_FRONTEND=noninteractive]"
        sudo = "sudo env DEBIAN_FRONTEND=noninteractive "
        cases = [
            # uid, installed, sudo on PATH, extra packages, status, log
            (0, "", False, (), 0, [update, install % BASE]),
            (0, "", True, (), 0, [update, install % BASE]),
            (1000, "", True, (), 0, [sudo + "apt-get update -qq", update,
                                     sudo + "apt-get install -y -qq " + BASE, install % BASE]),
            (1000, "make python3", True, (), 0,
             [sudo + "apt-get update -qq", update, sudo + "apt-get install -y -qq cmake g++ libgtest-dev zlib1g-dev",
              install % "cmake g++ libgtest-dev zlib1g-dev"]),
            (1000, BASE, False, (), 0, []),
            (0, BASE, False, ("tmux", "dpkg-dev"), 0, [update, install % "tmux dpkg-dev"]),
            (1000, BASE + " tmux", False, ("tmux",), 0, []),
        ]
        for uid, installed, has_sudo, extra, status, log in cases:
            with self.subTest(uid=uid, installed=installed, sudo=has_sudo, extra=extra):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                got = self.run_script(uid, installed, has_sudo, *extra)
                self.assertEqual((got[0], got[2]), (status, log), got[1])

    def test_an_ordinary_user_without_sudo_is_told_what_to_install(self):
        status, err, log = self.run_script(1000, "make python3", False)
        self.assertEqual(status, 1)
        self.assertEqual(log, [])
        self.assertIn("not root and no sudo; as root, run: apt-get install cmake g++ libgtest-dev zlib1g-dev",
                      err)


if __name__ == "__main__":
    e2e.main()
