"""A save cut short at any of its system calls (strace kills the program
there), then one ordinary run: every file of the image is, byte for byte,
as it was before the save, or as the whole save leaves it; never the new
block in one cluster and the old one in the other."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import images
from harness import LAUNCHER, SETUP_BIN, UNDER_TRACER, HoldsFiles, Session, make_driver, read_bytes, setup_command

FLOPPY = 1440 * 1024
# The block runs from 8100 to 8340, across the driver's pieces at 7680 and
# 8192, which lie in clusters apart from each other: two writes of the block.
DRIVER_SIZE, BLOCK_AT = 9000, 8100
CHANGES = ["--set", "com-port=2", "--set", "dsz-log-file=C:\\DSZ.LOG"]
CUT = "an earlier save was cut short"
work = None


def build_images(folder):
    def path(name):
        return os.path.join(folder, name)

    driver = make_driver(path("QOR.EXE"), size=DRIVER_SIZE, block_at=BLOCK_AT)
    images.blank(path("floppy.img"), FLOPPY)
    images.make_volume(path("floppy.img"), 12, FLOPPY)
    images.place_driver(path("floppy.img"), 0, "", driver)
    images.convert(path("floppy.img"), path("floppy.qcow2"), "qcow2", "-o", "cluster_size=512")
    images.convert(path("floppy.img"), path("floppy.vmdk"), "vmdk", "-o", "subformat=monolithicFlat")
    images.convert(path("floppy.img"), path("base.vhd"), "vpc")
    size = images.VhdFooter.CURRENT_SIZE.get(read_bytes(path("base.vhd"))[-images.VhdFooter.SIZE:])
    images.differencing_child(path("child.vhd"), images.vhd_unique_id(path("base.vhd")), size, relative=".\\base.vhd")


def setUpModule():
    global work
    if images.missing_tools() or not SETUP_BIN or LAUNCHER or not shutil.which("strace"):
        return
    work = tempfile.mkdtemp(prefix="setup-cut-")
    build_images(work)


def tearDownModule():
    if work:
        shutil.rmtree(work, ignore_errors=True)


def run(*args, cwd, strace=()):
    return subprocess.run([*strace, *setup_command(*args)], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60, env={**os.environ, **UNDER_TRACER})


@unittest.skipIf(images.missing_tools() or LAUNCHER or not shutil.which("strace"),
                 "needs the image tools and strace, and this system's own build")
class CutSaves(HoldsFiles, unittest.TestCase):
    # image, the files that hold it (the descriptor's extent beside it too), qemu-img's name of its format
    CASES = [
        ("floppy.img", ["floppy.img"], None),
        ("floppy.qcow2", ["floppy.qcow2"], "qcow2"),
        ("floppy.vmdk", ["floppy.vmdk", "floppy-flat.vmdk"], "vmdk"),
        # A new block of the child: it grows, its old footer overwritten.
        ("child.vhd", ["child.vhd", "base.vhd"], None),
    ]

    def setUp(self):
        if not work:
            self.skipTest("needs the image tools, strace and SETUP_BIN")
        self.dir = tempfile.mkdtemp(prefix="setup-cut-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def lay_out(self, files):
        """The files as built, afresh; returns their bytes."""
        for name in files:
            shutil.copyfile(os.path.join(work, name), os.path.join(self.dir, name))
        return {name: read_bytes(os.path.join(self.dir, name)) for name in files}

    def calls(self, image, syscall):
        """How many calls of `syscall` a whole save makes."""
        log = os.path.join(self.dir, "calls.log")
        done = run("--file", f"{image}::QOR.EXE", *CHANGES, cwd=self.dir,
                   strace=["strace", "-qq", "-o", log, "-e", f"trace={syscall}"])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(log) as f:
            return sum(1 for line in f if line.startswith(syscall + "("))

    def cut_at(self, image, syscall, when):
        """A save killed at its `when`-th call of `syscall`."""
        killed = run("--file", f"{image}::QOR.EXE", *CHANGES, cwd=self.dir,
                     strace=["strace", "-qq", "-o", "/dev/null", "-e", f"inject={syscall}:signal=KILL:when={when}"])
        self.assertEqual(killed.returncode, -9, killed.stderr)

    def assert_as_before(self, before, fmt):
        for name, data in before.items():
            self.assertEqual(read_bytes(os.path.join(self.dir, name)), data, name)  # cmp
        self.assertFalse([n for n in os.listdir(self.dir) if n.endswith(".qor-journal")])
        if fmt:
            checked = subprocess.run(["qemu-img", "check", "-f", fmt, os.path.join(self.dir, self.image)],
                                     capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_a_save_killed_at_any_write_is_undone_by_the_next_run(self):
        for image, files, fmt in self.CASES:
            self.image = image
            before = self.lay_out(files)
            writes = self.calls(image, "pwrite64")
            # The journal, then two writes of the image at least.
            self.assertGreaterEqual(writes, 3, image)
            for when in range(1, writes + 1):
                with self.subTest(image=image, killed_at_write=when):
                    self.lay_out(files)
                    self.cut_at(image, "pwrite64", when)
                    shown = run("--file", f"{image}::QOR.EXE", "--get", "com-port", "dsz-log-file", cwd=self.dir)
                    self.assertEqual((shown.returncode, shown.stdout), (0, "1\n\n"), shown.stderr)
                    self.assertIn(f"qor-setup: {image}: {CUT}", shown.stderr)
                    self.assert_as_before(before, fmt)

    def test_a_save_killed_at_a_flush_or_at_the_journal_removal_is_old_or_new(self):
        image = "floppy.img"
        path = os.path.join(self.dir, image)
        before = self.lay_out([image])
        run("--file", f"{image}::QOR.EXE", *CHANGES, cwd=self.dir)
        saved = path + ".saved"
        shutil.copyfile(path, saved)
        entry = images.entry_offset(saved, 0, FLOPPY, "QOR.EXE")
        clock = set(range(entry + images.DirEntry.WRITE_TIME.offset, entry + images.DirEntry.WRITE_DATE.end))
        for syscall in ("fsync", "unlink"):
            for when in range(1, self.calls(image, syscall) + 1):
                with self.subTest(killed_at=f"{syscall} {when}"):
                    self.lay_out([image])
                    self.cut_at(image, syscall, when)
                    shown = run("--file", f"{image}::QOR.EXE", "--get", "com-port", cwd=self.dir)
                    self.assertEqual(shown.returncode, 0, shown.stderr)
                    if shown.stdout == "1\n":
                        self.assertEqual(read_bytes(path), before[image])
                    else:
                        # The whole save: its entry's write time is the clock's at each run.
                        self.assertEqual(shown.stdout, "2\n")
                        self.assertLessEqual(set(images.changed_bytes(saved, path)), clock)

    def test_a_journal_the_file_no_longer_matches_is_neither_put_back_nor_removed(self):
        self.lay_out(["floppy.img"])
        self.cut_at("floppy.img", "pwrite64", 3)
        journal = os.path.join(self.dir, "floppy.img.qor-journal")
        kept = read_bytes(journal)
        os.remove(journal)
        # Another save since, from the image as it was: its block is neither
        # the old one nor the cut save's.
        self.lay_out(["floppy.img"])
        self.assertEqual(run("--file", "floppy.img::QOR.EXE", "--set", "com-port=3", cwd=self.dir).returncode, 0)
        with open(journal, "wb") as f:
            f.write(kept)
        other = read_bytes(os.path.join(self.dir, "floppy.img"))
        shown = run("--file", "floppy.img::QOR.EXE", "--get", "com-port", cwd=self.dir)
        self.assertEqual((shown.returncode, shown.stdout), (0, "3\n"))
        self.assertEqual(shown.stderr, f"qor-setup: floppy.img: {journal} is the journal of a save of other bytes "
                                       f"({os.path.join(self.dir, 'floppy.img')} was changed since): it was not put "
                                       "back; move it away before saving\n")
        for check in ([], ["--check"]):
            refused = run("--file", "floppy.img::QOR.EXE", "--set", "com-port=4", *check, cwd=self.dir)
            self.assertEqual(refused.returncode, 1)
            self.assertIn(f"qor-setup: floppy.img: its journal {journal} is in the way: move it away first; nothing "
                          "was written\n", refused.stderr)
        self.assertEqual(read_bytes(os.path.join(self.dir, "floppy.img")), other)
        self.assertEqual(read_bytes(journal), kept)

    def test_a_journal_is_not_touched_while_another_program_holds_the_image(self):
        # A save under way holds the image's lock while its journal is being
        # written: a journal not yet whole is then no cut save's.
        self.lay_out(["floppy.img"])
        self.cut_at("floppy.img", "pwrite64", 1)
        image, journal = (os.path.join(self.dir, n) for n in ("floppy.img", "floppy.img.qor-journal"))
        before, kept = read_bytes(image), read_bytes(journal)
        self.hold("floppy.img", [sys.executable, "-c", "import fcntl, time\nf = open('floppy.img', 'r+b')\n"
                                 "fcntl.flock(f, fcntl.LOCK_EX)\ntime.sleep(60)"])
        shown = run("--file", "floppy.img::QOR.EXE", "--get", "com-port", cwd=self.dir)
        self.assertEqual(shown.returncode, 1)
        self.assertEqual(shown.stderr, "qor-setup: floppy.img: the old bytes of an unfinished save could not be put "
                                       f"back from its journal {journal} (is locked by another program)\n")
        self.assertEqual((read_bytes(image), read_bytes(journal)), (before, kept))

    def test_the_full_screen_program_undoes_a_cut_save_before_its_screens(self):
        before = self.lay_out(["floppy.img"])
        self.cut_at("floppy.img", "pwrite64", 3)
        with Session(self.dir, ["--file", "floppy.img::QOR.EXE"]) as s:
            s.wait_for("Quit and save settings", timeout=30)
            s.keys("Escape", "n")
            s.exit_code(timeout=30)
            self.assertIn(f"qor-setup: floppy.img: {CUT}; its old bytes were put back from", s.stderr())
        self.assertEqual(read_bytes(os.path.join(self.dir, "floppy.img")), before["floppy.img"])


if __name__ == "__main__":
    unittest.main()
