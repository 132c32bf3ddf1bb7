"""The command line: the real binary without a terminal, its output, its exit
code and the driver file's bytes; and one full-screen run on a file elsewhere."""

import fcntl
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import SETUP_BIN, DriverTest, make_driver, read_bytes

SIGNATURE = bytes([0x05, 0x0C, 0x52, 0x03, 0x17, 0x54, 0x0C])
REFUSED_LOAD = "Attempting to read QOR.EXE file... ERROR!\n"
FOREIGN = "Attempting to read QOR.EXE file... OK\nTesting QOR.EXE file... ERROR! This is not Qor 1.10 .\n"
SAVED = "Updating QOR.EXE with new configuration... OK\n"

# Where each setting lives in the block: (offset, width). A path's width is its
# length byte plus the characters it holds; the bytes beyond stay as they were.
COM_PORT_TO_FLAGS = (38, 70)
CDS_PATH, DSZ_PATH = 70, 150
COLOURS = (230, 240)


def run(*args, cwd=None, stdin=None):
    return subprocess.run([SETUP_BIN, *args], cwd=cwd, input=stdin, stdin=None if stdin else subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


def settings(show_output):
    """The `name = value` lines of --show as an ordered list of pairs."""
    pairs = []
    for line in show_output.splitlines():
        name, _, value = line.partition("=")
        pairs.append((name.strip(), value.strip()))
    return pairs


def block_at(data):
    return data.rfind(SIGNATURE)


def with_settings_of(source, target):
    """The target file's bytes with every setting of the source's block copied
    over, and nothing else."""
    s, t = block_at(source), block_at(target)
    out = bytearray(target)

    def copy(begin, end):
        out[t + begin:t + end] = source[s + begin:s + end]

    copy(*COM_PORT_TO_FLAGS)
    for path in (CDS_PATH, DSZ_PATH):
        copy(path, path + 1 + source[s + path])
    copy(*COLOURS)
    return bytes(out)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        self.dir = tempfile.mkdtemp(prefix="setup-cli-")
        self.driver = os.path.join(self.dir, "QOR.EXE")
        self.original = make_driver(self.driver)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def other_driver(self):
        """A second driver: another size, its block at the very end, and other
        values in every setting."""
        path = os.path.join(self.dir, "b", "QOR.EXE")
        os.makedirs(os.path.dirname(path))
        data = bytearray(make_driver(path, size=4096, block_at=4096 - 240))
        b = block_at(data)
        struct.pack_into("<BiiHHHHBBBB", data, b + 38, 3, 0, 9600, 0x2E8, 0x3E8, 0x2F8, 0x3F8, 7, 0, 5, 2)
        data[b + 59:b + 70] = bytes([0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0])
        data[b + CDS_PATH:b + CDS_PATH + 12] = b"\x0bD:\\ELSE.LOG"
        data[b + DSZ_PATH:b + DSZ_PATH + 6] = b"\x05X.LOG"
        data[b + 230:b + 240] = bytes(range(0x80, 0x8A))
        with open(path, "wb") as f:
            f.write(data)
        return path, bytes(data)


class Show(CommandLineTest):
    def test_prints_every_setting_as_text_and_as_json(self):
        text = run("--show", cwd=self.dir)
        self.assertEqual((text.returncode, text.stderr), (0, ""))
        pairs = settings(text.stdout)
        self.assertEqual(len(pairs), 34)
        self.assertEqual(pairs[:4], [("com-port", "1"), ("uart-baud", "38400"), ("eff-baud", "uart"),
                                     ("com1-base", "3F8")])
        self.assertIn("cts-rts-handshake = fast\n", text.stdout)
        self.assertIn("cds-log-file = C:\\COMM\\CDS.LOG\n", text.stdout)
        self.assertIn("dsz-log-file =\n", text.stdout)
        self.assertTrue(text.stdout.endswith("colour.modem-lights-lit = 7C\n"))

        as_json = run("--show", "--json", cwd=self.dir)
        self.assertEqual(as_json.returncode, 0)
        self.assertEqual(list(json.loads(as_json.stdout).items()), pairs)
        self.assertEqual(read_bytes(self.driver), self.original)


class Change(CommandLineTest):
    def test_show_applied_to_another_driver_makes_its_settings_equal(self):
        other, other_before = self.other_driver()
        shown = run("--show", cwd=self.dir).stdout
        self.assertNotEqual(settings(run("--file", other, "--show").stdout), settings(shown))
        conf = self.write("node1.conf", "# from node 1\n\n" + shown)

        applied = run("--file", other, "--apply", conf)
        self.assertEqual((applied.returncode, applied.stderr), (0, SAVED))
        self.assertEqual(settings(run("--file", other, "--show").stdout), settings(shown))
        self.assertEqual(read_bytes(other), with_settings_of(self.original, other_before))
        self.assertEqual(read_bytes(self.driver), self.original)

    def test_apply_reads_standard_input(self):
        other, other_before = self.other_driver()
        applied = run("--file", other, "--apply", "-", stdin=run("--show", cwd=self.dir).stdout)
        self.assertEqual(applied.returncode, 0, applied.stderr)
        self.assertEqual(read_bytes(other), with_settings_of(self.original, other_before))

    def test_set_changes_only_the_named_settings(self):
        result = run("--set", "com-port=2", "cds-log-file = c:\\new\\cds.log ", "colour.shadow=8f", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", SAVED))
        expected = bytearray(self.original)
        b = block_at(self.original)
        expected[b + 38] = 2
        path = b"C:\\NEW\\CDS.LOG"
        expected[b + CDS_PATH:b + CDS_PATH + 1 + len(path)] = bytes([len(path)]) + path
        expected[b + 232] = 0x8F
        self.assertEqual(read_bytes(self.driver), bytes(expected))

    def test_bad_input_is_named_and_leaves_the_file_untouched(self):
        self.write("bad.conf", "com-port = 2\n# fine so far\nuart-baud 9600\n")
        self.write("twice.conf", "com-port = 2\n")
        cases = [
            (["--set", "com-port=5"], "com-port: '5' is not a COM port from 1 to 4"),
            (["--set", "uart-baud=1234"], "uart-baud: '1234' is not 'current' or one of the rates"),
            (["--set", "com1-irq=8"], "com1-irq: '8' is not an IRQ from 0 to 7"),
            (["--set", "com2-base=3G8"], "com2-base: '3G8' is not a hexadecimal address"),
            (["--set", "cds-log-file=" + "a" * 80], "cds-log-file: '" + "a" * 80 + "' is 80 characters long"),
            (["--set", "dsz-log-file=a|b"], "dsz-log-file: 'a|b' holds the character '|'"),
            (["--set", "com-port=2", "baud=9600"], "unknown setting 'baud'"),
            (["--apply", "bad.conf"], "bad.conf:3: expected NAME=VALUE, got 'uart-baud 9600'"),
            (["--apply", "twice.conf", "--set", "com-port=3"], "com-port: given more than once"),
            (["--apply", "missing.conf"], "cannot read missing.conf: No such file or directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(any(line.startswith("setup: " + message) for line in result.stderr.splitlines()),
                                result.stderr)
                self.assertNotIn("QOR.EXE", result.stderr, "the driver file is not even opened")
                self.assertEqual(read_bytes(self.driver), self.original)

    def test_file_in_another_directory(self):
        elsewhere = tempfile.mkdtemp(prefix="setup-cli-cwd-", dir=self.dir)
        decoy = make_driver(os.path.join(elsewhere, "QOR.EXE"))
        relative = os.path.relpath(self.driver, elsewhere)
        self.assertTrue(relative.startswith(".."))
        result = run("-f", relative, "--set", "com4-irq=7", cwd=elsewhere)
        self.assertEqual((result.returncode, result.stderr), (0, SAVED))
        self.assertIn("com4-irq = 7\n", run("--file=" + self.driver, "--show").stdout)
        self.assertEqual(read_bytes(os.path.join(elsewhere, "QOR.EXE")), decoy)


class Refusals(CommandLineTest):
    """A file the load refuses gives the full-screen program's lines and exit 1."""

    def check_refused(self, expected_lines, expected_bytes, commands=None):
        for args in commands or (["--show"], ["--show", "--json"], ["--set", "com-port=2"]):
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", expected_lines))
                self.assertEqual(read_bytes(self.driver) if expected_bytes else None, expected_bytes)

    def test_missing_file(self):
        os.remove(self.driver)
        self.check_refused(REFUSED_LOAD, None)
        self.assertFalse(os.path.exists(self.driver), "no file is ever created")

    def test_read_only_file(self):
        os.chmod(self.driver, 0o444)
        self.check_refused(REFUSED_LOAD, self.original, [["--set", "com-port=2"]])
        shown = run("--show", cwd=self.dir)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""), "reading needs no write permission")
        self.assertIn("com-port = 1\n", shown.stdout)

    def test_foreign_file(self):
        data = bytearray(self.original)
        data[block_at(self.original) + 26] = ord("W")
        self.write("QOR.EXE", bytes(data))
        self.check_refused(FOREIGN, bytes(data))

    def test_save_fails_while_another_program_holds_the_file(self):
        with open(self.driver, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            result = run("--set", "com-port=2", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr),
                         (1, "Updating QOR.EXE with new configuration... ERROR!\n"))
        self.assertEqual(read_bytes(self.driver), self.original)


class Usage(CommandLineTest):
    def test_exit_codes(self):
        cases = [
            ([], 1, "", "setup: needs a terminal on standard input and output\n"),
            (["--frobnicate"], 2, "", "setup: unknown option '--frobnicate'\nTry 'setup --help'.\n"),
            (["--json"], 2, "", "setup: --json goes with --show\nTry 'setup --help'.\n"),
            (["--show", "--set", "com-port=2"], 2, "", None),
            (["--version"], 0, "setup 1.0.0\n", ""),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual(result.returncode, code)
                self.assertEqual(result.stdout, out)
                if err is not None:
                    self.assertEqual(result.stderr, err)
        help_run = run("--help")
        self.assertEqual(help_run.returncode, 0)
        self.assertTrue(help_run.stdout.startswith("Usage: setup"))
        self.assertEqual(read_bytes(self.driver), self.original)

    def test_install_puts_the_man_page_beside_the_binary(self):
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", os.path.dirname(SETUP_BIN), "--prefix", prefix],
                       check=True, capture_output=True)
        self.assertTrue(os.access(os.path.join(prefix, "bin", "setup"), os.X_OK))
        man_page = os.path.join(prefix, "share", "man", "man1", "setup.1")
        self.assertTrue(os.path.isfile(man_page))
        if shutil.which("groff"):
            lint = subprocess.run(["groff", "-man", "-ww", "-z", man_page], capture_output=True, text=True)
            self.assertEqual(lint.stderr, "")


class FullScreenOnAnotherFile(DriverTest, unittest.TestCase):
    def test_file_option_runs_the_menu_on_that_file(self):
        other = os.path.join(self.dir, "other", "dir")
        os.makedirs(other)
        os.rename(self.driver, os.path.join(other, "QOR.EXE"))
        s = self.start("--file", "other/dir/QOR.EXE")
        s.wait_for("Quit and save settings")
        s.keys("Escape")
        s.wait_for("Save new settings")
        s.keys("y")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(s.stderr(), SAVED)
        self.assertEqual(read_bytes(os.path.join(other, "QOR.EXE")), self.original)
        self.assertFalse(os.path.exists(self.driver))


if __name__ == "__main__":
    unittest.main()
