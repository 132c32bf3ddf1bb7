"""Load: floods of keys keep memory flat and never split a key, a paste
arrives whole up to its bound, and a driver file past 4 GiB is read and
written only where its block is."""

import fcntl
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import LAUNCHER, SETUP_BIN, UNDER_TRACER, DriverTest, make_driver, read_bytes, setup_command, terminal_contract
from screens import OPTIONS_SCREEN, answer_save_prompt

BURST = 10_000
FLOOD = 4 * 2**20  # bytes
PASTE_BOUND = 255  # characters of one paste the field editor takes
MARKER = "-►"
# An arrow held down: the terminal sends the cursor keys in either form.
DOWN_FORMS = (b"\x1b[B", b"\x1bOB")
OPTIONS_ITEMS = 24
DSZ_LOG_PATH = 150          # offset in the block
PATH_FIELD_WIDTH = 78


def downs(count):
    return b"".join(DOWN_FORMS[i % 2] for i in range(count))


# A burst of escape sequences crosses the pseudo-terminal in pieces; on a busy
# machine tmux may stall for longer than the usual Esc delay between an Esc
# and the rest of its sequence, which any program then rightly takes for a
# lone Esc, as it would over a slow link. These tests are about what the
# program does with a flood, so they give the sequences a delay no stall meets.
PATIENT = {"ESCDELAY": "2000"}


class KeyBursts(DriverTest, unittest.TestCase):
    def flood(self, s, data):
        """Sends a flood of typed keys and waits until the program has read
        it all; returns how much its peak memory grew meanwhile, in KiB."""
        peak = s.proc_field("VmHWM")
        s.sent_and_read(s.burst, data, timeout=60)
        s.settle()
        return s.proc_field("VmHWM") - peak

    @terminal_contract("wine's console decodes the escape sequences and holds the keys itself")
    def test_a_flood_of_keys_keeps_memory_flat_and_the_program_answering(self):
        s = self.menu(env=PATIENT)
        growth = self.flood(s, downs(FLOOD // 3))
        self.assertLess(growth, 8 * 1024, "pending keys are bounded, whatever is typed")
        self.assertEqual(s.text().count(MARKER), 1, "no key split into a stray Esc or letter")
        s.keys("Escape")
        s.wait_for("Save new settings")
        s.keys("n")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)

    @terminal_contract("wine's console decodes the escape sequences, and now and then loses one")
    def test_held_down_arrow_in_the_options_screen(self):
        s = self.menu(env=PATIENT)
        s.keys("Enter")
        s.wait_for("COM port  :")
        s.burst(downs(BURST))
        screen = s.settle()
        self.assertEqual(screen.count(MARKER), 1, "no key split into a stray Esc or letter")
        self.assertIn("COM port  :", screen)
        s.keys("Escape")
        s.wait_for("Quit and save settings")
        s.keys("Escape")  # alone: within the delay, Esc and a key are Alt and that key
        s.wait_for("Save new settings")
        s.keys("n")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)

    def test_text_pasted_into_a_path_field(self):
        chars = "".join(chr(c) for c in range(33, 123))  # what the field takes, blanks left out
        rng = random.Random(7)
        text = "".join(rng.choice(chars) for _ in range(BURST)).encode()
        s = self.menu()
        s.keys("Enter")
        s.wait_for("COM port  :")
        s.keys("Up", "Enter")  # the DSZ log path
        s.wait_for("Type complete path for log")
        s.paste(text)
        # Typing on at the last cell keeps replacing it; what is past the
        # paste's bound is dropped. Wine's console hands a paste over as
        # typed keys, as fast as the program reads them, all of them.
        last = text[-1:] if LAUNCHER else text[PASTE_BOUND - 1:PASTE_BOUND]
        expected = (text[:PATH_FIELD_WIDTH - 1] + last).upper()
        s.wait_for(lambda _: s.row(24)[1:1 + PATH_FIELD_WIDTH].encode() == expected)
        s.keys("Enter")
        s.wait_for("Enter - change item")
        s.keys("Escape", "Escape", "y")
        self.assertEqual(s.exit_code(), 0)
        block = self.block_offset()
        data = read_bytes(self.driver)
        self.assertEqual(data[block + DSZ_LOG_PATH], PATH_FIELD_WIDTH)
        self.assertEqual(data[block + DSZ_LOG_PATH + 1:block + DSZ_LOG_PATH + 1 + PATH_FIELD_WIDTH], expected)


def driver_fd_bytes(trace, path):
    """Bytes read and written through descriptors open on `path`, and the
    writes as (offset, count), from an `strace -y` log."""
    read = written = 0
    writes = []
    call = re.compile(r"^\d+ +(\w+)\(\d+<(.*?)>.*\) = (\d+)$")
    for line in trace.splitlines():
        m = call.match(line)
        if not m or m.group(2) != path:
            continue
        name, count = m.group(1), int(m.group(3))
        if name.startswith(("read", "pread")):
            read += count
        elif name.startswith(("write", "pwrite")):
            written += count
            writes.append((int(line.rsplit(",", 1)[1].split(")")[0]), count))
    return read, written, writes


@unittest.skipUnless(shutil.which("strace"), "needs strace")
@unittest.skipIf(bool(LAUNCHER), "strace would see the launcher's own file reads, not the program's")
class LargeFile(DriverTest, unittest.TestCase):
    SIZE = 4 * 2**30 + 4096 + 17  # past 4 GiB, not a round number

    def make_sparse_driver(self):
        """A file of SIZE bytes, all holes but its last 1024, which carry the block."""
        tail_path = os.path.join(self.dir, "tail")
        tail = make_driver(tail_path, size=1024, block_at=500)
        os.remove(tail_path)
        with open(self.driver, "wb") as f:
            f.truncate(self.SIZE - len(tail))
            f.seek(self.SIZE - len(tail))
            f.write(tail)
        return tail

    def test_loads_and_saves_reading_only_the_last_1024_bytes(self):
        tail = self.make_sparse_driver()
        trace = os.path.join(self.dir, "trace")
        s = self.start(binary="strace", env=UNDER_TRACER, *["-f", "-y", "-qq", "-e", "trace=read,pread64,readv,preadv,write,pwrite64,"
                                          "writev,pwritev", "-e", "signal=none", "-o", trace, SETUP_BIN])
        s.save_next_com_port()
        self.assertEqual(s.exit_code(timeout=30), 0)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")

        read, written, writes = driver_fd_bytes(read_bytes(trace).decode(errors="replace"),
                                                os.path.realpath(self.driver))
        # The load reads its 1024 bytes; the save reads them again to find the
        # block where a load would, and reads the block back after writing it.
        self.assertEqual(read, 1024 + 1024 + 240)
        self.assertEqual(writes, [(self.SIZE - 1024 + 500, 240)])
        self.assertEqual(os.path.getsize(self.driver), self.SIZE)
        self.assertLess(os.stat(self.driver).st_blocks * 512, 1 << 20, "the file stays sparse")
        with open(self.driver, "rb") as f:
            f.seek(self.SIZE - 1024)
            self.assertEqual(f.read(), tail[:500 + 38] + b"\x02" + tail[500 + 39:])


class ChangedByAnotherProgram(DriverTest, unittest.TestCase):
    def test_a_file_that_grew_since_the_load_is_not_written(self):
        s = self.menu()
        doubled = self.original * 2
        with open(self.driver, "wb") as f:  # as `cat t t > QOR.EXE` leaves it
            f.write(doubled)
        s.keys("Enter")
        s.wait_for("COM port  :")
        s.keys("Enter")  # COM port 1 -> 2
        answer_save_prompt(s, OPTIONS_SCREEN, "y")
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ERROR!\n"
                                     "qor-setup: QOR.EXE: was changed by another program since it was read; "
                                     "nothing was written\n")
        self.assertEqual(read_bytes(self.driver), doubled)


@unittest.skipUnless(hasattr(fcntl, "F_SETLEASE"), "needs file leases")
class ReadLease(DriverTest, unittest.TestCase):
    """A reader holding a read lease, as file servers do: reading the file
    must not break it; only a save may."""

    def hold_lease(self):
        if LAUNCHER:
            self.skipTest("a lease is a Linux file server's hold on a file, which wine's own opens do not meet")
        broken = []
        previous = signal.signal(signal.SIGIO, lambda *_: broken.append(True))
        self.addCleanup(signal.signal, signal.SIGIO, previous)
        fd = os.open(self.driver, os.O_RDONLY)
        self.addCleanup(os.close, fd)
        try:
            fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        except OSError:
            self.skipTest("this file system takes no leases")
        return fd, broken

    def test_loading_leaves_the_lease_and_a_save_is_refused_while_it_stands(self):
        fd, broken = self.hold_lease()
        shown = subprocess.run(setup_command("--show"), cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(shown.returncode, 0)
        s = self.menu()
        self.assertEqual((broken, fcntl.fcntl(fd, fcntl.F_GETLEASE)), ([], fcntl.F_RDLCK), "the lease stands")
        s.keys("Escape", "y")
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ERROR!\n"
                                     "qor-setup: QOR.EXE: is in use by another program; nothing was written\n")
        self.assertEqual(read_bytes(self.driver), self.original)


class FullDisk(unittest.TestCase):
    """A save on a full disk, where the block spans a page the file does not
    hold yet (a hole): nothing of the block may change."""
    PAGE = 4096

    def setUp(self):
        if not SETUP_BIN or os.geteuid() != 0:
            self.skipTest("needs SETUP_BIN and root, to mount a small file system")
        self.dir = tempfile.mkdtemp(prefix="setup-e2e-full-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.dir], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", self.dir], check=True)

    def test_a_save_that_finds_no_room_leaves_the_block_as_it_was(self):
        # The block starts 100 bytes before the end of the second page; the
        # third page, which holds the rest of it, is a hole.
        size, block_at = 2 * self.PAGE + 500, 2 * self.PAGE - 100
        sample = os.path.join(self.dir, "sample")
        data = make_driver(sample, size=size, block_at=block_at)[:2 * self.PAGE]
        os.remove(sample)
        driver = os.path.join(self.dir, "QOR.EXE")
        with open(driver, "wb") as f:
            f.write(data)
            f.truncate(size)
        before = read_bytes(driver)
        filler = os.open(os.path.join(self.dir, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            with self.assertRaises(OSError):
                while True:
                    os.write(filler, b"\xff" * self.PAGE)
        finally:
            os.close(filler)
        result = subprocess.run(setup_command("--set", "com-port=3", "colour.shadow=1F"), cwd=self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "qor-setup: QOR.EXE: the disk is full; the file was left as it was\n")
        self.assertEqual(read_bytes(driver), before)


if __name__ == "__main__":
    unittest.main()
