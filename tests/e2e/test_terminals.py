"""The same short run on the terminals and locales people use: the right
glyphs or their fallbacks, the right colours or the monochrome form, and a
clear refusal where the terminal cannot be driven."""

import os
import re
import shutil
import time
import unittest

import images
from harness import END_MARK, LAUNCHER, SETUP_BIN, UNDER_TRACER, DriverTest, read_bytes, terminal_contract

# TERM, and how its colours show: 16 colours, 8 (bright as bold) or none.
TERMINALS = [
    ("xterm-256color", "full"),
    ("xterm", "eight"),
    ("screen", "eight"),
    ("linux", "eight"),
    ("vt100", "mono"),
]

UTF8_FOOTER = "   ↑↓ - select menu item │ Enter - choose selected item │ ESC - quit and save   "
# Without Unicode: the terminal's line-drawing set where it has the glyph,
# otherwise plain look-alikes.
PLAIN_FOOTER = re.compile(r"   (↑↓|\^v) - select menu item [│|] Enter - choose selected item [│|] ESC - quit and save   $")
PLAIN_MARKER = ("->", "-→")


def style(cell):
    return {"fg": cell.fg, "bg": cell.bg, "bold": cell.bold, "reverse": cell.reverse}


# The title bar (black on light grey) and a menu item (bright white on black).
COLOURS = {
    "full": ({"fg": 0, "bg": 7, "bold": False, "reverse": False}, {"fg": 15, "bg": 0, "bold": False, "reverse": False}),
    "eight": ({"fg": 0, "bg": 7, "bold": False, "reverse": False}, {"fg": 7, "bg": 0, "bold": True, "reverse": False}),
    "mono": ({"fg": None, "bg": None, "bold": False, "reverse": True}, {"fg": None, "bg": None, "bold": True, "reverse": False}),
}


@terminal_contract("wine's console, not the program, speaks to the terminal: TERM, the locale and NO_COLOR are its business")
class Terminals(DriverTest, unittest.TestCase):
    def run_menu(self, term, lang, no_color=None):
        s = self.start(env={"TERM": term, "LANG": lang, "LC_ALL": None, "NO_COLOR": no_color}, record=True)
        s.wait_for("Quit and save settings")
        s.settle()
        return s

    def finish(self, s):
        s.keys("Down")
        s.wait_for(lambda _: s.row(12)[25] == "-")
        s.keys("Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)
        s.wait_for(END_MARK)

    def test_glyphs_in_each_locale(self):
        for term, _ in TERMINALS:
            for lang in ("C.UTF-8", "C"):
                with self.subTest(term=term, lang=lang):
                    s = self.run_menu(term, lang)
                    footer, item = s.glyphs(25), s.glyphs(11)
                    if lang == "C":
                        self.assertRegex(footer, PLAIN_FOOTER)
                        self.assertIn(item[25:27], PLAIN_MARKER)
                        self.assertEqual([b for b in s.output() if b > 0x7F], [])
                    else:
                        self.assertEqual(footer, UTF8_FOOTER)
                        self.assertEqual(item[25:27], "-►")
                        self.assertEqual(s.glyphs(2)[0] + s.glyphs(2)[79], "▐▌")
                    self.finish(s)
                    s.close()

    def test_colours_or_the_monochrome_form(self):
        for term, mode in TERMINALS:
            for no_color in (None, "1"):
                with self.subTest(term=term, no_color=no_color):
                    s = self.run_menu(term, "C.UTF-8", no_color)
                    title, item = COLOURS["mono" if no_color else mode]
                    self.assertEqual(style(s.cell(1, 10)), title)  # the Q of the title
                    self.assertEqual(style(s.cell(11, 29)), item)  # the C of the first item
                    s.resize(60, 20)
                    s.wait_for("Please make this terminal at least 80x24")
                    line = next(r for r in range(1, s.height + 1) if "Please" in s.row(r))
                    notice = s.cell(line, s.row(line).index("Please") + 1)
                    self.assertTrue(notice.fg is None or notice.fg != notice.bg, "the notice can be read")
                    s.resize(80, 25)
                    s.wait_for("Quit and save settings")
                    self.finish(s)
                    end = s.cell(s.text().split("\n").index(END_MARK) + 1, 1)
                    self.assertEqual(style(end), {"fg": None, "bg": None, "bold": False, "reverse": False})
                    s.close()

    def test_the_size_comes_from_the_terminal_never_from_the_environment(self):
        s = self.start(env={"LINES": "5", "COLUMNS": "10"})
        s.wait_for("Quit and save settings")
        self.assertEqual(s.row(25)[3:5], "↑↓")
        s.keys("Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        s.wait_for(END_MARK)
        modes = s.modes()  # the user's scroll region: the whole terminal
        self.assertEqual((modes["scroll_region_upper"], modes["scroll_region_lower"]), ("0", "24"))

    def test_terminals_that_cannot_be_driven_are_refused(self):
        # A name with control bytes in it is shown escaped, never sent as they are.
        for term, shown in (("dumb", "dumb"), ("no-such-terminal", "no-such-terminal"),
                            ("x\x1b[31mterm\r", "x\\x1b[31mterm\\r")):
            with self.subTest(term=term):
                s = self.start(env={"TERM": term}, record=True)
                self.assertEqual(s.exit_code(), 1)
                lines = s.stderr().split("\n")[:-1]
                self.assertEqual(len(lines), 1)
                self.assertRegex(lines[0], f"^qor-setup: .*'{re.escape(shown)}'")
                # The recorder copies the pane's bytes on its own time: wait
                # until the shell's closing mark has reached the record too.
                deadline = time.time() + 10
                while END_MARK.encode() not in s.output() and time.time() < deadline:
                    time.sleep(0.05)
                self.assertTrue(s.output().startswith(END_MARK.encode()), "nothing reaches the terminal")
                self.assertEqual(read_bytes(self.driver), self.original)
                s.close()


class WindowTitle(DriverTest, unittest.TestCase):
    """The window title names the file being edited, as editors do; the
    screens and the console lines stay as they are."""

    def test_the_title_names_the_file_as_given_or_the_image_and_the_path_found(self):
        cases = [([], "QOR.EXE")]
        if not LAUNCHER:  # a Windows file name holds no control characters
            odd = "node\x1b]0;x\x07"
            os.makedirs(os.path.join(self.dir, odd))
            shutil.copyfile(self.driver, os.path.join(self.dir, odd, "QOR.EXE"))
            cases.append((["-f", odd + "/qor.exe"], "node\\x1b]0;x\\x07/QOR.EXE"))
        if not images.missing_tools():
            images.floppy_holding(os.path.join(self.dir, "a.img"), self.driver, "COMM")
            cases += [(["-f", "a.img"], "a.img: A:\\COMM\\QOR.EXE"), (["-f", "a.img::/comm/qor.exe"], "a.img: /comm/qor.exe")]
        for args, file in cases:
            with self.subTest(args=args):
                s = self.start(*args)
                s.wait_for("Quit and save settings")
                self.assertEqual(s.title(), "QOr Protocol Setup v1.10 - " + file)
                self.assertEqual(s.row(1).strip(), "QOr Protocol Setup v1.10", "the title row as it was")
                s.keys("Escape", "n")
                self.assertEqual(s.exit_code(), 0)
                self.assertEqual(s.stderr(), "")
                s.close()


@terminal_contract("the writes counted are this system's own")
@unittest.skipUnless(shutil.which("strace"), "needs strace")
class Writes(DriverTest, unittest.TestCase):
    def test_the_terminal_is_taken_and_the_first_screen_drawn_in_one_write(self):
        log = os.path.join(self.dir, ".writes")
        s = self.start("-o", log, "-qq", "-y", "-s", "65536", "-e", "trace=write,writev", "-e", "signal=none",
                       SETUP_BIN, binary="strace", env=UNDER_TRACER)
        s.wait_for("Quit and save settings")
        s.keys("Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        with open(log, errors="replace") as f:
            writes = [line for line in f if re.match(r"(write|writev)\(\d+</dev/pts/", line)]
        self.assertGreater(len(writes), 0)
        # The first screen is the console line of the load; each later line
        # of it, and the menu, follow as frames of their own.
        first = writes[0]
        for part in (r"\33[?1049h", "QOr Protocol Setup v1.10 - QOR.EXE\\7", r"\33[2J", "Attempting to read QOR.EXE file..."):
            self.assertIn(part, first, "the alternate screen, the window title and the first screen in one write")


if __name__ == "__main__":
    unittest.main()
