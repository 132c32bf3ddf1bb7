"""The developers' tools answer --help with their usage and refuse what they
do not know, before doing any work and without leaving a file behind."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import LAUNCHER, MAKE_SAMPLE_BIN

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ENCODE_SCREEN_BIN = os.environ.get("ENCODE_SCREEN_BIN", "")


class Tools(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="setup-tools-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def tools(self):
        # The built tools run through the launcher (wine) when cross-built; the
        # encoder and the scripts always run on this machine.
        yield "make_sample_driver", [*LAUNCHER, MAKE_SAMPLE_BIN]
        if ENCODE_SCREEN_BIN:
            yield "encode_screen", [ENCODE_SCREEN_BIN]
        if not LAUNCHER:
            for script in ("tools/test", "tools/try", "tools/install-deps", "tools/build-windows", "bench/run"):
                yield script, [os.path.join(ROOT, script)]

    def run_tool(self, command, *args):
        result = subprocess.run([*command, *args], cwd=self.dir, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout.replace("\r\n", "\n"), result.stderr.replace("\r\n", "\n")

    def test_help_prints_the_usage(self):
        for name, command in self.tools():
            with self.subTest(name):
                code, out, err = self.run_tool(command, "--help")
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.startswith("Usage: "), out)
                self.assertEqual(os.listdir(self.dir), [])

    def test_an_unknown_option_is_refused(self):
        for name, command in self.tools():
            if name == "tools/try":
                continue  # its arguments are the program's, which refuses them after the build
            with self.subTest(name):
                code, out, err = self.run_tool(command, "--frobnicate")
                self.assertEqual((code, out), (2, ""))
                self.assertIn("'--frobnicate'", err)
                self.assertIn("Usage: ", err)
                self.assertEqual(os.listdir(self.dir), [])

    def test_make_sample_driver_refuses_a_size_that_is_not_a_number(self):
        for args in (["out.exe", "--size"], ["out.exe", "--size", "8k"], ["out.exe", "--block-at", "-5"],
                     ["out.exe", "other.exe"], []):
            with self.subTest(args):
                code, out, err = self.run_tool([*LAUNCHER, MAKE_SAMPLE_BIN], *args)
                self.assertEqual((code, out), (2, ""))
                self.assertTrue(err.startswith("make_sample_driver: "), err)
                self.assertEqual(os.listdir(self.dir), [])


class InstallDeps(unittest.TestCase):
    """tools/install-deps against stand-ins for dpkg-query, apt-cache and
    apt-get: every package of its lists installed but the terminal emulators,
    which apt-cache answers for at length, as it does for a package with many
    versions."""

    STAND_INS = {
        "dpkg-query": 'case "$*" in *kitty*|*alacritty*|*stterm*|*rxvt-unicode*) exit 1;; esac\n'
                      'printf "install ok installed"\n',
        "apt-cache": 'echo "$2:"; echo "  Installed: (none)"\n'
                     'case $2 in stterm) echo "  Candidate: (none)";; *) echo "  Candidate: 1.0-1";; esac\n'
                     'i=0; while [ $i -lt 5000 ]; do echo "     1.0-$i 500 a long version table"; i=$((i+1)); done\n',
        "apt-get": 'echo "$*" >> "$APT_GET_LOG"\n',
        "sudo": 'exec "$@"\n',
    }

    def test_the_terminals_apt_cache_offers_are_installed(self):
        if LAUNCHER:
            self.skipTest("the scripts run on this machine")
        work = tempfile.mkdtemp(prefix="setup-install-deps-")
        self.addCleanup(shutil.rmtree, work)
        for name, body in self.STAND_INS.items():
            path = os.path.join(work, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        log = os.path.join(work, "apt-get.log")
        env = {**os.environ, "PATH": work + ":" + os.environ["PATH"], "APT_GET_LOG": log}
        result = subprocess.run([os.path.join(ROOT, "tools/install-deps")], env=env, capture_output=True, text=True,
                                timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, "Not packaged here: stterm\nInstalling: kitty alacritty rxvt-unicode\n")
        with open(log) as f:
            self.assertEqual(f.read().splitlines()[-1],
                             "install -y -qq --no-install-recommends kitty alacritty rxvt-unicode")


if __name__ == "__main__":
    unittest.main()
