"""A driver file or a disk image that another program holds a lock on (an
emulator running the image) is refused at the load, before any edit is made
that the save would have to throw away; reading it stays allowed. Each
refusal leaves every byte as it was, proved with cmp."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import images
from harness import LAUNCHER, SETUP_BIN, HoldsFiles, Session, make_driver, setup_command

IN_USE = "is in use by another program (is an emulator running it?)"
REFUSED_AT_LOAD = [["--set", "com-port=2"], ["--apply", "node.conf"], ["--check", "--set", "com-port=2"]]
READS = [["--show"], ["--get", "com-port"]]


def run(*args, cwd):
    return subprocess.run(setup_command(*args), cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)


def record_lock(path, offset, length):
    """Another program that holds an exclusive record lock on the bytes (one
    in this process would go with the first descriptor of the file it closes)."""
    script = ("import fcntl, sys, time; f = open(sys.argv[1], 'r+b'); "
              "fcntl.lockf(f, fcntl.LOCK_EX, int(sys.argv[3]), int(sys.argv[2])); time.sleep(600)")
    return [sys.executable, "-c", script, path, str(offset), str(length)]


class InUse(HoldsFiles, unittest.TestCase):
    def setUp(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        self.dir = tempfile.mkdtemp(prefix="setup-in-use-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.driver = os.path.join(self.dir, "QOR.EXE")
        make_driver(self.driver)
        with open(os.path.join(self.dir, "node.conf"), "w") as f:
            f.write("com-port = 3\n")

    def live_image(self):
        """live.img: a floppy holding the driver in \\COMM."""
        if images.missing_tools():
            self.skipTest(f"needs {', '.join(images.missing_tools())}")
        images.floppy_holding(os.path.join(self.dir, "live.img"), self.driver, "COMM")

    def snapshot(self, path):
        before = path + ".before"
        shutil.copyfile(path, before)
        return before

    def assert_unchanged(self, path, before):
        self.assertEqual(subprocess.run(["cmp", path, before], capture_output=True).returncode, 0,
                         f"{path} changed")

    def assert_refused_at_load_and_read_still(self, given, named):
        before = self.snapshot(os.path.join(self.dir, named))
        for args in REFUSED_AT_LOAD:
            with self.subTest(args=args):
                done = run("--file", given, *args, cwd=self.dir)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "", f"qor-setup: {named}: {IN_USE}\n"))
                self.assert_unchanged(os.path.join(self.dir, named), before)
        for args in READS:
            with self.subTest(args=args):
                self.assertEqual(run("--file", given, *args, cwd=self.dir).returncode, 0)
        with Session(self.dir, ["--file", given]) as s:
            self.assertEqual(s.exit_code(timeout=30), 1)
            self.assertNotIn("Quit and save settings", s.text(), "no edit is begun")
            self.assertEqual(s.stderr(), f"Attempting to read QOR.EXE file... ERROR!\nqor-setup: {named}: {IN_USE}\n")
        self.assert_unchanged(os.path.join(self.dir, named), before)

    @unittest.skipIf(bool(LAUNCHER), "wine sees only record locks, not flock")
    def test_a_driver_file_held_with_flock(self):
        self.hold("QOR.EXE", ["flock", "QOR.EXE", "sleep", "600"])
        self.assert_refused_at_load_and_read_still("QOR.EXE", "QOR.EXE")

    @unittest.skipIf(bool(LAUNCHER), "wine sees only record locks, not flock")
    def test_an_image_held_with_flock(self):
        self.live_image()
        self.hold("live.img", ["flock", "live.img", "sleep", "600"])
        self.assert_refused_at_load_and_read_still("live.img", "live.img")

    @unittest.skipUnless(shutil.which("qemu-io"), "needs qemu-io")
    @unittest.skipIf(bool(LAUNCHER), "QEMU's locks are shared record locks, which a Windows program does not meet")
    def test_an_image_an_emulator_runs(self):
        self.live_image()
        self.hold("live.img", ["qemu-io", "-f", "raw", "-c", "sleep 60000", "live.img"])
        self.assert_refused_at_load_and_read_still("live.img::A:\\COMM\\QOR.EXE", "live.img")

    def test_a_driver_file_with_a_record_lock_on_a_byte_of_its_block(self):
        with open(self.driver, "rb") as f:
            block = f.read().rfind(bytes([0x05, 0x0C, 0x52, 0x03, 0x17, 0x54, 0x0C]))
        self.hold("QOR.EXE", record_lock("QOR.EXE", block + 239, 1))
        self.assert_refused_at_load_and_read_still("QOR.EXE", "QOR.EXE")

if __name__ == "__main__":
    unittest.main()
