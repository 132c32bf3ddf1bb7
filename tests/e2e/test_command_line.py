"""The command line: the real binary without a terminal, its output, its exit
code and the driver file's bytes; and one full-screen run on a file elsewhere."""

import fcntl
import json
import os
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from harness import (COMPLETIONS, LAUNCHER, SETUP_BIN, UNDER_TRACER, DriverTest, completed_in_bash, completed_in_zsh,
                     make_driver, read_bytes, setup_command, terminal_contract)

SIGNATURE = bytes([0x05, 0x0C, 0x52, 0x03, 0x17, 0x54, 0x0C])
SAVED = "Updating QOR.EXE with new configuration... OK\n"
NO_SCREEN = f"qor-setup: needs a {'console' if LAUNCHER else 'terminal'} on standard input and output\n"


def saved(name):
    return f"Updating {name} with new configuration... OK\n"


def refused_load(name, why):
    """A script is told a failure in one line, without the full-screen program's progress lines."""
    return f"qor-setup: {why}\n"


def foreign(name, why):
    return f"qor-setup: {name}: is not a QOr 1.10 driver: {why}\n"


def refused_save(name, why):
    return f"qor-setup: {name}: {why}; nothing was written\n"

# Where each setting lives in the block: (offset, width). A path's width is its
# length byte plus the characters it holds; the bytes beyond stay as they were.
COM_PORT_TO_FLAGS = (38, 70)
CDS_PATH, DSZ_PATH = 70, 150
COLOURS = (230, 240)


def run(*args, cwd=None, stdin=None):
    return subprocess.run(setup_command(*args), cwd=cwd, input=stdin, stdin=None if stdin else subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


def settings(show_output):
    """The `name = value` lines of --show as an ordered list of pairs."""
    pairs = []
    for line in show_output.splitlines():
        name, _, value = line.partition("=")
        pairs.append((name.strip(), value.strip()))
    return pairs


def flattened(obj, prefix=""):
    """--show --json's nested object as (dotted name, value) pairs, in its order."""
    pairs = []
    for key, value in obj.items():
        pairs += flattened(value, prefix + key + ".") if isinstance(value, dict) else [(prefix + key, value)]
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
        # A cleanup, not tearDown: cleanups run last-in first-out, so what a test
        # mounts inside the folder is unmounted before the folder goes.
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.driver = os.path.join(self.dir, "QOR.EXE")
        self.original = make_driver(self.driver)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def hold(self, lock):
        """Another program holding the driver file: a lock on the block, or a lease."""
        held = open(self.driver, "rb" if lock == "lease" else "r+b")
        self.addCleanup(held.close)
        if lock == "lease":
            if LAUNCHER:
                self.skipTest("a lease is this system's own")
            previous = signal.signal(signal.SIGIO, signal.SIG_IGN)  # the lease's break is told by SIGIO
            self.addCleanup(signal.signal, signal.SIGIO, previous)
            try:
                fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_RDLCK)
            except OSError as e:
                self.skipTest(f"no lease here: {e}")
        else:
            fcntl.lockf(held, fcntl.LOCK_EX, 240, block_at(self.original))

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
        self.assertEqual(flattened(json.loads(as_json.stdout)), [("file", "QOR.EXE")] + pairs, "the file it read first")
        self.assertEqual(read_bytes(self.driver), self.original)


class Change(CommandLineTest):
    def test_show_applied_to_another_driver_makes_its_settings_equal(self):
        other, other_before = self.other_driver()
        shown = run("--show", cwd=self.dir).stdout
        self.assertNotEqual(settings(run("--file", other, "--show").stdout), settings(shown))
        conf = self.write("node1.conf", "# from node 1\n\n" + shown)

        applied = run("--file", other, "--apply", conf)
        self.assertEqual((applied.returncode, applied.stderr), (0, saved(other)))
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
        self.write("twice.conf", "com-port = 2\nCOM-PORT = 3\n")
        self.write("empty.conf", "")
        self.write("hostile.conf", "com-port = 3\r\r\n\x1b]0;PWNED\x07 = 1\n")
        self.write("junk.conf", "junk\n" * 25)
        self.write("twice.json", '{"com-port": "9", "com-port": "2"}')
        self.write("after.json", b'{"com-port": "2"}\0{"uart-baud": "bogus"}')  # NUL.* is a device on Windows
        self.write("hollow.json", '{"colour": {}}')
        cases = [
            (["--set", "com-port=5"], "com-port: '5' is not a COM port from 1 to 4"),
            (["--set", "uart-baud=1234"], "uart-baud: '1234' is not 'current' or one of the rates"),
            (["--set", "com1-irq=8"], "com1-irq: '8' is not an IRQ from 0 to 7"),
            (["--set", "com2-base=3G8"], "com2-base: '3G8' is not a hexadecimal address"),
            (["--set", "cds-log-file=" + "a" * 80], "cds-log-file: '" + "a" * 80 + "' is 80 characters long"),
            (["--set", "dsz-log-file=a\tb"], "dsz-log-file: 'a\\tb' holds the character '\\t'"),
            (["--set", "com-port=2", "comport=9600"], "unknown setting 'comport'; did you mean 'com-port'?"),
            (["--set", "com-port=2", "com-port=3"], "com-port: given more than once after --set"),
            (["--apply", "bad.conf"], "bad.conf:3: expected NAME=VALUE, got 'uart-baud 9600'"),
            (["--apply", "twice.conf", "--set", "com-port=3"], "twice.conf:2: com-port: given before, on line 1"),
            (["--apply", "missing.conf"], "missing.conf: no such file"),
            (["--apply", "."], ".: is a folder"),
            (["--apply", "-", "--apply", "-"], "(standard input): given to --apply again; it can be read only once"),
            (["--apply", "empty.conf"], "empty.conf: holds no settings"),
            (["--apply", "hostile.conf"], "hostile.conf:1: com-port: '3\\r' is not a COM port"),
            (["--apply", "hostile.conf"], "hostile.conf:2: unknown setting '\\x1b]0;PWNED\\x07'"),
            (["--apply", "junk.conf"], "... and 15 more"),
            (["--apply", "/dev/zero"], "/dev/zero: larger than 1 MiB; not a settings file"),
            (["--apply", "twice.json"], "twice.json: com-port: given twice"),
            (["--apply", "after.json"], "after.json:1:18: not one JSON object: more follows its end"),
            (["--apply", "hollow.json"], "hollow.json: holds no settings"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(any(line.startswith("qor-setup: " + message) for line in result.stderr.splitlines()),
                                result.stderr)
                self.assertTrue(result.stderr.endswith("qor-setup: nothing was changed\n"), result.stderr)
                self.assertTrue(all(32 <= ord(c) <= 126 for c in result.stderr.replace("\n", "")), result.stderr)
                self.assertNotIn("QOR.EXE", result.stderr, "no progress line: nothing is saved")
                self.assertEqual(read_bytes(self.driver), self.original)
        junk = run("--apply", "junk.conf", cwd=self.dir).stderr.splitlines()
        self.assertEqual(len(junk), 12, junk)

    def test_endless_input_ends_soon_in_bounded_memory(self):
        for source in (["yes"], ["cat", "/dev/zero"]):
            with self.subTest(source=source[0]):
                feeder = subprocess.Popen(source, stdout=subprocess.PIPE)
                try:
                    proc = subprocess.Popen(setup_command("--apply", "-"), cwd=self.dir, stdin=feeder.stdout,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    _, err = proc.communicate(timeout=60)
                    # The largest the run grew to: megabytes, where whole input once took gigabytes
                    # (the bound leaves room for a sanitizer's quarantine).
                    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
                finally:
                    feeder.kill()
                    feeder.wait()
                    feeder.stdout.close()
                self.assertEqual(proc.returncode, 2, err)
                self.assertEqual(err.decode().replace("\r\n", "\n"), "qor-setup: (standard input): larger than 1 MiB; not a settings file\n"
                                               "qor-setup: nothing was changed\n")
                self.assertLess(peak_kib, 512 * 1024)
                self.assertEqual(read_bytes(self.driver), self.original)

    def test_later_sources_win(self):
        self.write("common.conf", "\ufeffcom-port = 2\nColor.Shadow = 1f\nuart-baud = 9600\n")
        self.write("node.conf", "uart-baud = 57600\n")
        result = run("--apply", "common.conf", "--apply", "node.conf", "--set", "COM-PORT=3", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, SAVED))
        shown = dict(settings(run("--show", cwd=self.dir).stdout))
        self.assertEqual((shown["com-port"], shown["colour.shadow"], shown["uart-baud"]), ("3", "1F", "57600"))

    def test_nothing_to_change_writes_nothing(self):
        before = os.stat(self.driver).st_mtime_ns
        os.utime(self.driver, ns=(before - 10**9, before - 10**9))
        before = os.stat(self.driver).st_mtime_ns
        result = run("--set", "com-port=1", "uart-baud=38400", cwd=self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stderr, r"^qor-setup: \S*QOR\.EXE already holds these settings; nothing was written\n$")
        self.assertEqual(os.stat(self.driver).st_mtime_ns, before)

class Scripts(CommandLineTest):
    """What a fleet script branches on: the exit status alone, the --diff lines
    on standard output, and no line it did not ask for."""

    WOULD_CHANGE = "qor-setup: every value is valid; QOR.EXE would be changed; nothing was written\n"
    IN_LINE = "qor-setup: every value is valid; QOR.EXE already holds them; nothing was written\n"

    def test_check_tells_in_line_drifting_and_unsaveable_apart_by_exit_status(self):
        cases = [
            ("in line", None, ["com-port=1", "colour.shadow=08"], 0, "", self.IN_LINE),
            ("drifting", None, ["com-port=2", "colour.shadow=1f"], 3, "com-port: 1 -> 2\ncolour.shadow: 08 -> 1F\n",
             self.WOULD_CHANGE),
            ("read-only", lambda: os.chmod(self.driver, 0o444), ["com-port=2"], 1, "",
             "qor-setup: QOR.EXE: permission denied\n"),
            ("locked", lambda: self.hold("lock"), ["com-port=2"], 1, "",
             refused_load("QOR.EXE", "QOR.EXE: is in use by another program (is an emulator running it?)")),
            ("leased", lambda: self.hold("lease"), ["com-port=2"], 1, "",
             refused_save("QOR.EXE", "is in use by another program")),
            ("a bad value", None, ["com-port=2", "com1-irq=x"], 2, "",
             "qor-setup: com1-irq: 'x' is not an IRQ from 0 to 7\nqor-setup: nothing was changed\n"),
        ]
        for name, make, assignments, code, diff, err in cases:
            with self.subTest(name):
                self.setUp()  # each case in a fresh folder
                if make:
                    make()
                check = run("--check", "--diff", "--set", *assignments, cwd=self.dir)
                self.assertEqual((check.returncode, check.stdout, check.stderr), (code, diff, err))
                quiet = run("-q", "--check", "--set", *assignments, cwd=self.dir)
                self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (code, "", "" if code in (0, 3) else err))
                if code == 1:
                    saved = run("--set", *assignments, cwd=self.dir)
                    self.assertEqual((saved.returncode, saved.stderr), (1, err), "the save meets what the check met")
                # Read last: closing any descriptor of the file drops this process's record locks.
                self.assertEqual(read_bytes(self.driver), self.original)

    def test_every_bad_value_is_reported_in_one_round(self):
        result = run("--check", "--set", "com1-irq=9", "com1-base=zz", "com-port=0", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertEqual(result.stderr.splitlines(), [
            "qor-setup: com1-irq: '9' is not an IRQ from 0 to 7",
            "qor-setup: com1-base: 'zz' is not a hexadecimal address of 1 to 4 digits",
            "qor-setup: com-port: '0' is not a COM port from 1 to 4",
            "qor-setup: nothing was changed"])

    def test_only_results_and_one_line_a_change_unless_quiet(self):
        cases = [
            (["--show"], 0, None, ""),
            (["--get", "com-port"], 0, "1\n", ""),
            (["--set", "com-port=2"], 0, "", SAVED),
            (["--diff", "--set", "com-port=3"], 0, "com-port: 2 -> 3\n", SAVED),
            (["-q", "--diff", "--apply", "-"], 0, "com-port: 3 -> 1\n", ""),
            (["--quiet", "--set", "com-port=1"], 0, "", ""),
            (["--set", "com-port=1"], 0, "", "qor-setup: QOR.EXE already holds these settings; nothing was written\n"),
            (["-q", "-f", "none/QOR.EXE", "--show"], 1, "", "qor-setup: none/QOR.EXE: no such file\n"),
            (["-q", "-f", "none/QOR.EXE", "--set", "com-port=2"], 1, "", "qor-setup: none/QOR.EXE: no such file\n"),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir, stdin="com-port = 1\n" if "-" in args else None)
                self.assertEqual(result.returncode, code, result.stderr)
                if out is not None:
                    self.assertEqual(result.stdout, out)
                self.assertEqual(result.stderr, err)

    @unittest.skipUnless(shutil.which("jq"), "needs jq")
    def test_json_goes_through_jq_and_back(self):
        setup = shlex.join(setup_command())
        pipeline = f"{setup} --show --json | jq '.colour.shadow = \"0F\"' | {setup} --apply -"
        result = subprocess.run(["sh", "-c", pipeline], cwd=self.dir, capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, SAVED))
        expected = bytearray(self.original)
        expected[block_at(self.original) + 232] = 0x0F
        self.assertEqual(read_bytes(self.driver), bytes(expected))
        got = subprocess.run(["sh", "-c", f"{setup} --get colour.shadow com-port --json | jq -c ."], cwd=self.dir,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(got.stdout, '{"colour":{"shadow":"0F"},"com-port":"1"}\n')

    def test_apply_reads_what_windows_shells_write(self):
        """UTF-16 with a byte-order mark and CRLF lines is what Windows PowerShell 5.1's > writes."""
        lines = "com-port = 2\r\ncolour.shadow = 1F\r\n"
        as_json = '{\r\n  "com-port": "2",\r\n  "colour": { "shadow": "1F" }\r\n}\r\n'
        cases = [("utf-16-le", b"\xff\xfe", lines), ("utf-16-be", b"\xfe\xff", lines),
                 ("utf-8", b"\xef\xbb\xbf", lines), ("utf-16-le", b"\xff\xfe", as_json)]
        for encoding, mark, text in cases:
            with self.subTest(encoding=encoding, json=text.startswith("{")):
                self.write("QOR.EXE", self.original)
                conf = self.write("node.conf", mark + text.encode(encoding))
                result = run("--apply", conf, cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, SAVED))
                self.assertEqual(run("--get", "com-port", "colour.shadow", cwd=self.dir).stdout, "2\n1F\n")
        self.write("QOR.EXE", self.original)
        cut = self.write("cut.conf", b"\xff\xfe" + "com-port = 2".encode("utf-16-le") + b"\n")
        result = run("--apply", cut, cwd=self.dir)
        self.assertEqual(result.returncode, 2)
        self.assertIn("cut.conf: not valid UTF-16 at byte 26: it ends in half a character", result.stderr)
        self.assertEqual(read_bytes(self.driver), self.original)


class RoundTrip(CommandLineTest):
    """--show of a file then --apply of that text onto the same file is always
    taken and changes no byte, whatever the file holds."""

    def unusual_driver(self):
        data = bytearray(self.original)
        b = block_at(data)
        data[b + 38] = 7                     # COM port the screens cannot set
        data[b + 55 + 2] = 12                # COM3 IRQ 12
        data[b + 59] = 2                     # an option flag of 2 reads "no"
        data[b + 61] = 9                     # handshake 9
        short = b"c:\\progra~1\\{qor}\\cds.log \x01"
        data[b + CDS_PATH:b + CDS_PATH + 1 + len(short)] = bytes([len(short)]) + short
        data[b + DSZ_PATH] = 200             # a length past the field
        self.write("QOR.EXE", bytes(data))
        return bytes(data)

    def test_show_then_apply_changes_no_byte(self):
        unusual = self.unusual_driver()
        for show in (["--show"], ["--show", "--json"]):
            with self.subTest(show=show):
                shown = run(*show, cwd=self.dir).stdout
                lines = shown
                if show[-1] == "--json":
                    lines = "".join(f"{k} = {v}\n" for k, v in flattened(json.loads(shown)))
                self.assertIn("com-port = 7\n", lines)
                self.assertIn("cds-log-file = c:\\progra~1\\{qor}\\cds.log \u263a\n", lines)
                result = run("--apply", "-", cwd=self.dir, stdin=shown)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("already holds these settings", result.stderr)
                self.assertEqual(read_bytes(self.driver), unusual)

    def test_a_value_the_screens_cannot_set_stands_only_where_held(self):
        self.unusual_driver()
        self.assertEqual(run("--set", "com-port=7", "com3-irq=12", cwd=self.dir).returncode, 0)
        refused = run("--set", "com4-irq=12", cwd=self.dir)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("com4-irq: '12' is not an IRQ from 0 to 7", refused.stderr)

    def test_paths_take_every_printable_character(self):
        result = run("--set", "dsz-log-file=c:\\progra~1\\{a}|b`", cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(run("--get", "dsz-log-file", cwd=self.dir).stdout, "C:\\PROGRA~1\\{A}|B`\n")


def json_lines(stdout):
    """--json's output as the objects of its lines, one a line, nothing else."""
    return [json.loads(line) for line in stdout.splitlines()]


class JsonResults(CommandLineTest):
    """What a configuration manager reads: one object a file on standard
    output, its error's kind stable whatever the words say."""

    def test_a_change_reports_what_it_did_and_a_second_run_nothing(self):
        self.write("node.json", r'{"com-port": 2, "modem-hangup": true, "dsz-log-file": "c:\\dsz.log"}')
        changes = [{"name": "com-port", "old": "1", "new": "2"}, {"name": "modem-hangup", "old": "no", "new": "yes"},
                   {"name": "dsz-log-file", "old": "", "new": "C:\\DSZ.LOG"}]
        check = run("--json", "--check", "--diff", "--apply", "node.json", cwd=self.dir)
        self.assertEqual(check.returncode, 3, check.stderr)
        self.assertEqual(json_lines(check.stdout), [{"file": "QOR.EXE", "would_change": True, "changes": changes}],
                         "no --diff lines: the changes are in the object")
        self.assertEqual(read_bytes(self.driver), self.original)
        done = run("--json", "--apply", "node.json", "--file", self.driver, cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr), (0, saved(self.driver)))
        self.assertEqual(json_lines(done.stdout), [{"file": self.driver, "changed": True, "changes": changes}])
        again = run("--json", "--apply", "node.json", cwd=self.dir)
        self.assertEqual((again.returncode, json_lines(again.stdout)),
                         (0, [{"file": "QOR.EXE", "changed": False, "changes": []}]))
        in_line = run("--json", "-q", "--check", "--apply", "node.json", cwd=self.dir)
        self.assertEqual((in_line.returncode, json_lines(in_line.stdout), in_line.stderr),
                         (0, [{"file": "QOR.EXE", "would_change": False, "changes": []}], ""))

    def test_each_failure_has_its_kind_and_the_line_standard_error_gives(self):
        short = self.original[-1000:]
        cases = [
            ("missing", lambda: os.remove(self.driver), ["com-port=2"], 1, None),
            ("a folder", lambda: (os.remove(self.driver), os.mkdir(self.driver)), ["com-port=2"], 1, None),
            ("not a driver", lambda: self.write("QOR.EXE", short), ["com-port=2"], 1, None),
            ("read-only", lambda: os.chmod(self.driver, 0o444), ["com-port=2"], 1, None),
            ("locked", lambda: self.hold("lock"), ["com-port=2"], 1, None),
            ("a bad value", None, ["com-port=2", "com1-irq=x"], 2, "com1-irq"),
            ("a value only the file can refuse", None, ["com3-irq=9"], 2, "com3-irq"),
            ("an unknown name", None, ["comport=2"], 2, "comport"),
        ]
        kinds = ["missing", "unreadable", "not-a-driver", "read-only", "locked", "bad-value", "bad-value", "bad-value"]
        for (name, make, assignments, code, refused), kind in zip(cases, kinds):
            for check in ([], ["--check"]):
                with self.subTest(name, check=check):
                    self.setUp()  # each case in a fresh folder
                    if make:
                        make()
                    result = run("--json", *check, "--set", *assignments, cwd=self.dir)
                    self.assertEqual(result.returncode, code, result.stderr)
                    [line] = json_lines(result.stdout)
                    error = line.pop("error")
                    self.assertEqual(line, {"file": "QOR.EXE", "would_change" if check else "changed": False,
                                            "changes": []})
                    self.assertEqual(error["kind"], kind)
                    self.assertEqual(error.get("name", "none"), refused if kind == "bad-value" else "none")
                    reasons = [r for r in result.stderr.splitlines() if r != "qor-setup: nothing was changed"]
                    self.assertEqual(error["message"].splitlines(), [r.removeprefix("qor-setup: ") for r in reasons])
                    self.assertEqual(read_bytes(self.driver) if os.path.isfile(self.driver) else None,
                                     None if name in ("missing", "a folder") else short if name == "not a driver"
                                     else self.original)

    def test_show_names_the_file_it_read_and_that_goes_back_into_apply(self):
        shown = run("--show", "--json", "--file", self.driver)
        self.assertEqual(list(json.loads(shown.stdout))[:2], ["file", "com-port"])
        self.assertEqual(json.loads(shown.stdout)["file"], self.driver)
        other, _ = self.other_driver()
        applied = run("--json", "--file", other, "--apply", "-", stdin=shown.stdout)
        self.assertEqual(applied.returncode, 0, applied.stderr)
        self.assertEqual(json_lines(applied.stdout)[0]["file"], other, "the file changed, not the one shown")
        self.assertEqual(settings(run("--file", other, "--show").stdout), settings(run("--show", cwd=self.dir).stdout))


class ManyFiles(CommandLineTest):
    """A fleet in one run: each file on its own, the status the most serious."""

    def nodes(self, count):
        paths = []
        for n in range(1, count + 1):
            path = os.path.join(self.dir, f"node{n}", "QOR.EXE")
            os.makedirs(os.path.dirname(path))
            shutil.copyfile(self.driver, path)
            paths.append(path)
        return paths

    def test_a_bad_file_does_not_stop_the_others(self):
        node1, node2, node3 = self.nodes(3)
        self.write("node2/QOR.EXE", self.original[-1000:])
        self.write("list", f"{node1}\r\n\n{node2}\n")  # a Windows line end and a blank line
        args = ["--files-from", "list", "--file", node3, "--file", "gone/QOR.EXE", "--set", "com-port=2"]
        check = run("--check", "--diff", *args, cwd=self.dir)
        self.assertEqual((check.returncode, check.stdout),
                         (1, f"{node3}: com-port: 1 -> 2\n{node1}: com-port: 1 -> 2\n"))
        changed = run("--json", *args, cwd=self.dir)
        self.assertEqual(changed.returncode, 1)
        lines = json_lines(changed.stdout)
        self.assertEqual([(line["file"], line["changed"], line.get("error", {}).get("kind")) for line in lines],
                         [(node3, True, None), ("gone/QOR.EXE", False, "missing"), (node1, True, None),
                          (node2, False, "not-a-driver")], "--file first, then the list, in order")
        self.assertEqual(changed.stderr.splitlines(), [
            saved(node3).strip(), "qor-setup: gone/QOR.EXE: no such file", saved(node1).strip(),
            f"qor-setup: {node2}: is not a QOr 1.10 driver: it is shorter than 1024 bytes"])
        for node in (node1, node3):
            self.assertEqual(run("--get", "com-port", "--file", node).stdout, "2\n")
        self.assertEqual(read_bytes(node2), self.original[-1000:])

    def test_the_status_is_the_most_serious_of_the_files(self):
        node1, = self.nodes(1)
        cases = [
            ("all in line", [], ["com-port=1"], 0),
            ("one drifting", [], ["com-port=2"], 3),
            ("one drifting, one missing", ["--file", "gone/QOR.EXE"], ["com-port=2"], 1),
            ("a value one file refuses", ["--file", "gone/QOR.EXE"], ["com2-irq=9", "com-port=2"], 2),
        ]
        for name, more, assignments, code in cases:
            with self.subTest(name):
                result = run("--check", "--file", node1, "--file", self.driver, *more, "--set", *assignments,
                             cwd=self.dir)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(read_bytes(node1), self.original)

    def test_a_list_read_from_standard_input(self):
        nodes = self.nodes(3)
        result = run("-q", "--files-from", "-", "--set", "colour.shadow=1f", stdin="".join(p + "\n" for p in nodes))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        for node in nodes:
            self.assertEqual(run("--get", "colour.shadow", "--file", node).stdout, "1F\n")

    def test_a_bad_argument_stops_everything_before_any_file_is_opened(self):
        node1, node2 = self.nodes(2)
        self.write("zero-byte.list", f"{node1}\n{node2}\0\n")  # not NUL.*: a device on Windows
        with open(node1, "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX, 240, block_at(self.original))  # an open would be refused
            cases = [
                (["--set", "com1-irq=x"], "qor-setup: com1-irq: 'x' is not an IRQ from 0 to 7\n"),
                (["--files-from", "missing.list", "--set", "com-port=2"], "qor-setup: missing.list: no such file\n"),
                (["--files-from", "empty.list", "--set", "com-port=2"],
                 "qor-setup: empty.list: names no driver file\n"),
                (["--files-from", "zero-byte.list", "--set", "com-port=2"],
                 "qor-setup: zero-byte.list:2: holds a NUL byte\n"),
            ]
            self.write("empty.list", "\n\r\n")
            for args, err in cases:
                with self.subTest(args=args):
                    result = run("--file", node1, "--file", node2, *args, cwd=self.dir)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (2, "", err + "qor-setup: nothing was changed\n"))
            self.assertEqual(read_bytes(node2), self.original)


class Get(CommandLineTest):
    def test_prints_bare_values_from_a_read_only_file(self):
        os.chmod(self.driver, 0o444)
        result = run("--get", "com-port", "Color.Shadow", "dsz-log-file", "cts-rts-handshake", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "1\n08\n\nfast\n", ""))
        unknown = run("--get", "com-port", "shadow", cwd=self.dir)
        self.assertEqual((unknown.returncode, unknown.stdout), (2, ""))
        self.assertEqual(unknown.stderr, "qor-setup: unknown setting 'shadow'; did you mean 'colour.shadow'?\n")

    def test_file_in_another_directory(self):
        elsewhere = tempfile.mkdtemp(prefix="setup-cli-cwd-", dir=self.dir)
        decoy = make_driver(os.path.join(elsewhere, "QOR.EXE"))
        relative = os.path.relpath(self.driver, elsewhere)
        self.assertTrue(relative.startswith(".."))
        result = run("-f", relative, "--set", "com4-irq=7", cwd=elsewhere)
        self.assertEqual((result.returncode, result.stderr), (0, saved(relative)))
        self.assertIn("com4-irq = 7\n", run("--file=" + self.driver, "--show").stdout)
        self.assertEqual(read_bytes(os.path.join(elsewhere, "QOR.EXE")), decoy)


class Refusals(CommandLineTest):
    """A file the load or the save refuses: the full-screen program's console
    lines for the file used, then one line naming it and why; exit 1, and the
    file as it was."""

    def node7(self, data=None):
        path = self.write("node7/QOR.EXE", self.original if data is None else data)
        os.remove(self.driver)
        return path

    def test_each_refusal_names_the_file_and_the_reason(self):
        short = self.original[-1000:]
        foreign_tag = bytearray(self.original)
        foreign_tag[block_at(self.original) + 26] = ord("W")
        no_block = self.original.replace(SIGNATURE, b"\x90" * len(SIGNATURE))
        loads = (["--show"], ["--set", "com-port=2"])
        cases = [
            ("missing", lambda: os.remove(self.driver), [], loads,
             refused_load("QOR.EXE", "no QOR.EXE in this folder (use --file PATH)")),
            ("missing, named", lambda: os.remove(self.driver), ["-f", "node7/QOR.EXE"], loads,
             refused_load("node7/QOR.EXE", "node7/QOR.EXE: no such file")),
            ("read-only", lambda: os.chmod(self.node7(), 0o444), ["-f", "node7/QOR.EXE"], (["--set", "com-port=2"],),
             refused_load("node7/QOR.EXE", "node7/QOR.EXE: permission denied")),
            ("a folder", self.node7, ["-f", "node7"], loads, refused_load("node7", "node7: is a folder")),
            ("two case variants", lambda: [os.rename(self.driver, os.path.join(self.dir, "qor.exe")),
                                           self.write("Qor.Exe", self.original)], [], loads,
             refused_load("QOR.EXE", "two files match QOR.EXE here: Qor.Exe, qor.exe")),
            ("shorter than 1024 bytes", lambda: self.write("QOR.EXE", short), [], loads,
             refused_load("QOR.EXE", "QOR.EXE: is not a QOr 1.10 driver: it is shorter than 1024 bytes")),
            ("no block, another name in another case", lambda: os.rename(self.node7(no_block), os.path.join(
                self.dir, "node7", "QORN2.EXE")), ["--file", "node7/qorn2.exe"], loads,
             foreign("node7/QORN2.EXE", "no configuration block in its last 1024 bytes")),
            ("another version", lambda: self.write("QOR.EXE", bytes(foreign_tag)), [], loads,
             foreign("QOR.EXE", "its configuration block is of another version")),
        ]
        for name, make, file_args, commands, expected in cases:
            self.setUp()  # each case in a fresh folder
            make()
            before = {p: read_bytes(p) for p in self.files()}
            for args in commands:
                with self.subTest(name, args=args):
                    result = run(*file_args, *args, cwd=self.dir)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", expected))
                    self.assertEqual({p: read_bytes(p) for p in self.files()}, before, "no file changed or created")

    def files(self):
        return [os.path.join(top, name) for top, _, names in os.walk(self.dir) for name in names]

    def test_read_only_file_is_shown(self):
        os.chmod(self.driver, 0o444)
        shown = run("--show", cwd=self.dir)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""), "reading needs no write permission")
        self.assertIn("com-port = 1\n", shown.stdout)

    @terminal_contract("chattr and mount are this system's own")
    def test_a_file_that_cannot_be_changed_in_place_is_refused_at_the_load(self):
        """Refused before any edit, as a read-only file is, in words that say why."""
        def chattr(flag):
            if subprocess.run(["chattr", flag, self.driver], capture_output=True).returncode != 0:
                self.skipTest(f"chattr {flag}: the file system lacks the flag, or no right to set it")
            self.addCleanup(subprocess.run, ["chattr", "-" + flag[1:], self.driver], capture_output=True)

        for flag, why in (("+a", "is append-only"), ("+i", "is immutable")):
            with self.subTest(flag):
                chattr(flag)
                for check in ([], ["--check"]):
                    result = run(*check, "--set", "com-port=2", cwd=self.dir)
                    self.assertEqual((result.returncode, result.stderr),
                                     (1, refused_load("QOR.EXE", "QOR.EXE: " + why)))
                self.assertEqual(run("--show", cwd=self.dir).returncode, 0, "reading is still allowed")
                subprocess.run(["chattr", "-" + flag[1:], self.driver], check=True)
                self.assertEqual(read_bytes(self.driver), self.original)

    @terminal_contract("mount is this system's own")
    def test_a_file_on_a_read_only_file_system_is_refused_in_those_words(self):
        mounted = os.path.join(self.dir, "ro")
        os.mkdir(mounted)
        if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", mounted], capture_output=True).returncode != 0:
            self.skipTest("cannot mount a file system here")
        self.addCleanup(subprocess.run, ["umount", mounted], capture_output=True)
        shutil.copy(self.driver, mounted)
        subprocess.run(["mount", "-o", "remount,ro", mounted], check=True)
        for check in ([], ["--check"]):
            result = run("-f", "ro/QOR.EXE", *check, "--set", "com-port=2", cwd=self.dir)
            self.assertEqual((result.returncode, result.stderr),
                             (1, refused_load("ro/QOR.EXE", "ro/QOR.EXE: is on a read-only file system")))

    def test_refused_at_the_load_while_another_program_holds_a_lock_where_the_save_takes_one(self):
        block = block_at(self.original)
        locks = [
            ("flock on the file", lambda f: fcntl.flock(f, fcntl.LOCK_EX)),
            ("record lock on the block's bytes", lambda f: fcntl.lockf(f, fcntl.LOCK_EX, 240, block)),
            ("record lock on one byte of the block", lambda f: fcntl.lockf(f, fcntl.LOCK_EX, 1, block + 239)),
        ]
        if LAUNCHER:  # wine keeps a Windows program's locks as record locks, and sees only those
            locks = locks[1:]
        for name, lock in locks:
            with self.subTest(name), open(self.driver, "r+b") as held:
                lock(held)
                result = run("--set", "com-port=2", cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr), (1, refused_load(
                    "QOR.EXE", "QOR.EXE: is in use by another program (is an emulator running it?)")))
                self.assertEqual(read_bytes(self.driver), self.original)
        with open(self.driver, "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX, 100, 0)  # bytes far from the block
            self.assertEqual(run("--set", "com-port=2", cwd=self.dir).returncode, 0)


@unittest.skipIf(bool(LAUNCHER), "closes this system's descriptors, which the launcher would take, not the program")
class ClosedStreams(CommandLineTest):
    """Standard streams the caller closed (2>&-): no file the program opens
    may take a stream's number and receive what is meant for the stream."""

    def test_nothing_meant_for_a_closed_stream_lands_in_the_driver_file(self):
        changed = bytearray(self.original)
        changed[block_at(self.original) + 38] = 2
        for closed in ((2,), (1, 2), (0, 1, 2)):
            for refused in (True, False):
                with self.subTest(closed=closed, refused=refused), open(self.driver, "rb") as held:
                    if refused:  # another program reading it: the save's lock is refused
                        fcntl.flock(held, fcntl.LOCK_SH)
                    result = subprocess.run(setup_command("--set", "com-port=2"), cwd=self.dir, timeout=60,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, preexec_fn=lambda: [os.close(fd) for fd in closed])
                    self.assertEqual(result.returncode, 1 if refused else 0)
                    self.assertEqual(read_bytes(self.driver), self.original if refused else bytes(changed))
                with open(self.driver, "wb") as f:
                    f.write(self.original)

    def test_output_for_a_closed_stream_is_still_reported_as_lost(self):
        result = subprocess.run(setup_command("--show"), cwd=self.dir, timeout=60, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, preexec_fn=lambda: os.close(1))
        self.assertEqual((result.returncode, result.stderr), (1, "qor-setup: cannot write to standard output\n"))


def closed_pipe():
    """The writing end of a pipe whose reader has gone."""
    reader, writer = os.pipe()
    os.close(reader)
    return writer


class OutputBeforeTheSave(CommandLineTest):
    """What a change prints on standard output reaches it before the save
    begins: an output that fails stops the run with nothing written, and once
    the save has begun, the exit status is the save's."""

    def run_with(self, args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE):
        return subprocess.run(setup_command(*args), cwd=self.dir, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=stderr, text=True, timeout=60)

    def test_an_output_that_fails_stops_the_run_before_anything_is_written(self):
        before = os.path.join(self.dir, "before.exe")
        shutil.copyfile(self.driver, before)
        cases = [
            (["--diff", "--set", "com-port=2"], "qor-setup: cannot write to standard output; nothing was written\n"),
            (["--check", "--diff", "--set", "com-port=2"],
             Scripts.WOULD_CHANGE + "qor-setup: cannot write to standard output\n"),
        ]
        outputs = [("a closed pipe", closed_pipe)]
        if os.path.exists("/dev/full"):
            outputs.append(("a full disk", lambda: os.open("/dev/full", os.O_WRONLY)))
        for output, open_output in outputs:
            for args, err in cases:
                with self.subTest(output, args=args):
                    shutil.copyfile(before, self.driver)  # a run that wrote is not counted twice
                    stdout = open_output()
                    try:
                        result = self.run_with(args, stdout=stdout)
                    finally:
                        os.close(stdout)
                    self.assertEqual((result.returncode, result.stderr), (1, err))
                    self.assertEqual(subprocess.run(["cmp", self.driver, before]).returncode, 0, "nothing written")

    def test_a_files_line_that_cannot_be_written_stops_the_run_before_the_next_file(self):
        other, other_before = self.other_driver()
        stdout = closed_pipe()
        try:
            result = self.run_with(["--json", "--file", self.driver, "--file", other, "--set", "com-port=2"],
                                   stdout=stdout)
        finally:
            os.close(stdout)
        self.assertEqual((result.returncode, result.stderr),
                         (1, saved(self.driver) + "qor-setup: cannot write to standard output\n"))
        self.assertEqual(read_bytes(other), other_before)

    @unittest.skipIf(bool(LAUNCHER), "a closed pipe ends a program through this system's SIGPIPE")
    def test_a_closed_pipe_after_the_save_leaves_the_exit_status_the_saves(self):
        changed = bytearray(self.original)
        changed[block_at(self.original) + 38] = 2
        stderr = closed_pipe()
        try:
            result = self.run_with(["--diff", "--set", "com-port=2"], stdout=subprocess.PIPE, stderr=stderr)
        finally:
            os.close(stderr)
        self.assertEqual((result.returncode, result.stdout), (0, "com-port: 1 -> 2\n"))
        self.assertEqual(read_bytes(self.driver), bytes(changed))


@unittest.skipUnless(shutil.which("strace"), "needs strace")
@unittest.skipIf(bool(LAUNCHER), "strace would delay the launcher's calls, not the program's")
class SignalDuringTheSave(CommandLineTest):
    def test_the_save_finishes_and_says_so_before_the_signal_ends_the_run(self):
        changed = bytearray(self.original)
        changed[block_at(self.original) + 38] = 2
        # The flush after the write is made slow; the signal comes once the
        # block is written, so in the middle of the save.
        command = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=fsync", "-e", "inject=fsync:delay_exit=2000000",
                   SETUP_BIN, "--set", "com-port=2"]
        with subprocess.Popen(command, cwd=self.dir, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              env={**os.environ, **UNDER_TRACER}) as p:
            deadline = time.monotonic() + 30
            while read_bytes(self.driver) != changed and time.monotonic() < deadline:
                time.sleep(0.01)
            with open(f"/proc/{p.pid}/task/{p.pid}/children") as children:
                os.kill(int(children.read().split()[0]), signal.SIGTERM)  # setup, not strace
            err = p.stderr.read()
        self.assertEqual((p.returncode, err), (-signal.SIGTERM, SAVED))
        self.assertEqual(read_bytes(self.driver), bytes(changed))


@unittest.skipUnless(shutil.which("strace"), "needs strace")
@unittest.skipIf(bool(LAUNCHER), "strace would fail the launcher's calls, not the program's")
class InjectedFaults(CommandLineTest):
    """System calls made to fail as a busy or interrupted system makes them."""

    def run_failing(self, syscall, error, when, *args):
        command = ["strace", "-f", "-qq", "-o", os.devnull, "-P", self.driver, "-e", f"trace={syscall}",
                   "-e", f"inject={syscall}:error={error}:when={when}", SETUP_BIN, "--file", self.driver, *args]
        return subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, env={**os.environ, **UNDER_TRACER})

    def test_an_interrupted_open_is_made_again(self):
        for when, port in ((1, 2), (2, 3), (3, 4)):
            with self.subTest(when=when):
                result = self.run_failing("openat", "EINTR", when, "--set", f"com-port={port}")
                self.assertEqual((result.returncode, result.stderr), (0, saved(self.driver)))
                self.assertEqual(read_bytes(self.driver)[block_at(self.original) + 38], port)

    def test_a_read_that_fails_while_the_content_is_looked_at_is_told_as_such(self):
        result = self.run_failing("pread64", "EIO", "1", "--show")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", f"qor-setup: {self.driver}: the disk reported an error\n"))

    def test_a_step_the_system_could_not_do_then_is_not_another_programs_hold(self):
        for syscall in ("fsync", "pwrite64"):
            with self.subTest(syscall=syscall):
                result = self.run_failing(syscall, "EAGAIN", "1", "--set", "com-port=2")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 f"qor-setup: {self.driver}: the system could not do it just then (resource "
                                 "temporarily unavailable); the file was left as it was\n")
                self.assertEqual(read_bytes(self.driver), self.original)


class Usage(CommandLineTest):
    def test_exit_codes(self):
        cases = [
            ([], 1, "", NO_SCREEN),
            (["--frobnicate"], 2, "", "qor-setup: unknown option '--frobnicate'\nTry 'qor-setup --help'.\n"),
            (["--json"], 2, "", "qor-setup: --json goes with --show, --get, --apply or --set\nTry 'qor-setup --help'.\n"),
            (["--show", "--set", "com-port=2"], 2, "", None),
            (["--bogus", "--help"], 2, "", "qor-setup: unknown option '--bogus'\nTry 'qor-setup --help'.\n"),
            (["--file", "--show"], 2, "", "qor-setup: --file needs a file name\nTry 'qor-setup --help'.\n"),
            (["--\x1b[2J"], 2, "", "qor-setup: unknown option '--\\x1b[2J'\nTry 'qor-setup --help'.\n"),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual(result.returncode, code)
                self.assertEqual(result.stdout, out)
                if err is not None:
                    self.assertEqual(result.stderr, err)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        lines = version.stdout.splitlines()
        self.assertRegex(lines[0], r"^qor-setup \d+(\.\d+)+$")
        self.assertIn("QOr 1.10", lines[1])
        self.assertTrue(any(line.startswith("License: MIT") for line in lines), lines)
        ended = run("--set", "--", "com-port=2", cwd=self.dir)
        self.assertEqual((ended.returncode, ended.stderr), (0, SAVED))
        help_run = run("--help")
        self.assertEqual(help_run.returncode, 0)
        self.assertTrue(help_run.stdout.startswith("Usage: qor-setup"))
        # The manual it points to is the one beside it: the zip's text on Windows.
        self.assertIn("See qor-setup.txt " if LAUNCHER else "See qor-setup(1) ", help_run.stdout)
        self.assertEqual((run("/?").returncode, run("/?").stdout), (0, help_run.stdout), "as Windows programs do")

    @terminal_contract("the Windows build installs into a zip, checked by its own test")
    def test_install_puts_the_man_page_beside_the_binary(self):
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", os.path.dirname(SETUP_BIN), "--prefix", prefix],
                       check=True, capture_output=True)
        self.assertTrue(os.access(os.path.join(prefix, "bin", "qor-setup"), os.X_OK))
        man_page = os.path.join(prefix, "share", "man", "man1", "qor-setup.1")
        self.assertTrue(os.path.isfile(man_page))
        if shutil.which("groff"):
            lint = subprocess.run(["groff", "-man", "-ww", "-z", man_page], capture_output=True, text=True)
            self.assertEqual(lint.stderr, "")
        if shutil.which("mandoc"):
            lint = subprocess.run(["mandoc", "-Tlint", man_page], capture_output=True, text=True)
            self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))


class Completion(unittest.TestCase):
    """The bash completion as bash runs it: what it offers after a partial word."""

    def complete(self, *words):
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _qor_setup; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "-c", script, "bash", os.path.join(COMPLETIONS, "qor-setup.bash"),
                                 "qor-setup", *words], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.stderr, "")
        return sorted(filter(None, result.stdout.splitlines()))

    def test_offers_options_names_and_files(self):
        self.assertEqual(self.complete("--ch"), ["--check"])
        self.assertEqual(self.complete("--get", "colour.sh"), ["colour.shadow"])
        self.assertEqual(self.complete("--set", "com-p"), ["com-port="])
        self.assertEqual(self.complete("--set", "a=1", "com1-"), ["com1-base=", "com1-irq="])
        self.assertEqual(self.complete("--file", os.path.join(COMPLETIONS, "_qor")),
                         [os.path.join(COMPLETIONS, "_qor-setup")])
        self.assertEqual(self.complete("--set", "cts-rts-handshake="),
                         ["cts-rts-handshake=disk", "cts-rts-handshake=fast", "cts-rts-handshake=none",
                          "cts-rts-handshake=slow"])
        # Bash splits a word at '=' unless COMP_WORDBREAKS is changed: the name is a word of its own.
        self.assertEqual(self.complete("--set", "uart-baud", "=", "1"), ["115200", "1200", "14400", "19200"])
        self.assertEqual(self.complete("--set", "com-port=2", "Modem-Hangup", "="), ["no", "yes"])
        self.assertEqual(self.complete("--set", "com1-base="), [], "a free value has nothing to offer")
        options = self.complete("-")
        help_text = run("--help").stdout
        for option in options:
            self.assertIn(option, help_text)

    def test_bash_completes_in_an_interactive_shell(self):
        """Tab in a real interactive bash, which splits the words itself."""
        lines = ["qor-setup --set cts-rts-handshake=f", "qor-setup --set uart-baud=1152", "qor-setup --set modem-hangup=y",
                 "qor-setup --ch", "qor-setup --set eff-b"]
        self.assertEqual(completed_in_bash(lines),
                         ["COMPLETED: --set cts-rts-handshake=fast", "COMPLETED: --set uart-baud=115200",
                          "COMPLETED: --set modem-hangup=yes", "COMPLETED: --check", "COMPLETED: --set eff-baud="])

    def test_zsh_completes_in_an_interactive_shell(self):
        if not shutil.which("zsh"):
            self.skipTest("needs zsh")
        lines = ["qor-setup --get colour.sh", "qor-setup --set com-p", "qor-setup --ch", "qor-setup -f " + COMPLETIONS + "/_qor-s",
                 "qor-setup --set cts-rts-handshake=f", "qor-setup --set uart-baud=1152", "qor-setup --set Modem-Hangup=y"]
        self.assertEqual(completed_in_zsh(lines),
                         ["COMPLETED: --get colour.shadow", "COMPLETED: --set com-port=",
                          "COMPLETED: --check", "COMPLETED: -f " + COMPLETIONS + "/_qor-setup",
                          "COMPLETED: --set cts-rts-handshake=fast", "COMPLETED: --set uart-baud=115200",
                          "COMPLETED: --set Modem-Hangup=yes"])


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
