"""How the screens look in a terminal beyond their characters: the PC's own
display colours where the terminal takes 24-bit colour, the field editor's
cursor as the PC's blinking underline with the terminal's own shape given
back, and the notice in a window too small for the screen in lines that fit."""

import re
import signal
import unittest

from harness import END_MARK, DriverTest, read_bytes, terminal_contract
from screens import SCREENS, leave_without_saving, open_screen

FIELD_EDITOR = SCREENS[3]  # the CDS log path, on row 24
NOTICE = "Please make this terminal at least 80x24 to use qor-setup."

BLACK, BLUE, GREY = (0, 0, 0), (0, 0, 170), (170, 170, 170)
BRIGHT_BLUE, YELLOW, BRIGHT_WHITE = (85, 85, 255), (255, 255, 85), (255, 255, 255)

# xterm-256color's: the blinking underline asked for, the terminal's own shape back.
UNDERLINE, OWN_SHAPE = b"\x1b[3 q", b"\x1b[2 q"


def colours(cell):
    return cell.fg, cell.bg


@terminal_contract("wine's console, not the program, speaks to the terminal")
class DirectColour(DriverTest, unittest.TestCase):
    def colour_editor(self, *args, env):
        s = self.start(*args, env=env)
        s.wait_for("Quit and save settings")
        s.keys("Down", "Enter")
        s.wait_for("Modem lights (lit)")
        s.settle()
        return s

    def leave(self, s):
        s.keys("Escape", "Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)
        s.wait_for(END_MARK)
        end = s.cell(s.text().split("\n").index(END_MARK) + 1, 1)
        self.assertEqual(colours(end), (None, None), "the terminal's own colours afterwards")

    def test_a_terminal_that_takes_24_bit_colour_shows_the_pc_colours(self):
        for env in ({"COLORTERM": "truecolor"}, {"COLORTERM": "24bit"}, {"TERM": "xterm-direct"}):
            with self.subTest(env=env):
                s = self.colour_editor(env=env)
                self.assertEqual(colours(s.cell(1, 10)), (BLACK, GREY), "the title bar")
                self.assertEqual(colours(s.cell(3, 16)), (BRIGHT_WHITE, BLUE), "the marked item")
                self.assertEqual(colours(s.cell(9, 2)), (BRIGHT_BLUE, BLACK), "the sample's side border")
                path = s.row(11).index("C:\\") + 1
                self.assertEqual(colours(s.cell(11, path)), (BLUE, GREY), "a blue value on grey")
                meter = s.row(19).index("████") + 1
                self.assertEqual(colours(s.cell(19, meter)), (YELLOW, BLACK), "the meter")
                self.leave(s)
                s.close()

    def test_the_terminals_own_palette_on_request_or_without_24_bit_colour(self):
        for args, env in ((["--terminal-colours"], {"COLORTERM": "truecolor"}), ([], {})):
            with self.subTest(args=args, env=env):
                s = self.colour_editor(*args, env=env)
                self.assertEqual(colours(s.cell(1, 10)), (0, 7))
                self.assertEqual(colours(s.cell(9, 2)), (12, 0))
                self.leave(s)
                s.close()


@terminal_contract("wine's console, not the program, speaks to the terminal")
class UnderlineCursor(DriverTest, unittest.TestCase):
    def open_field_editor(self, **kwargs):
        s = open_screen(self, FIELD_EDITOR, record=True, **kwargs)
        s.wait_for(lambda _: s.cursor() == (24, 2, True))
        return s

    def assert_own_shape_last(self, output, underline=UNDERLINE, own=OWN_SHAPE):
        self.assertGreater(output.rfind(own), output.rfind(underline), "the terminal's own shape given back")

    def test_the_field_editor_shows_the_underline_and_gives_the_shape_back(self):
        s = self.open_field_editor()
        out = s.output()
        self.assertGreater(out.rfind(UNDERLINE), out.rfind(b"\x1b[?25h"), "asked for after the cursor shows")
        s.keys("Escape")
        s.wait_for(lambda _: not s.cursor()[2])
        s.settle()
        hidden = s.output()
        self.assertGreater(hidden.rfind(b"\x1b[?25l"), hidden.rfind(UNDERLINE))
        self.assert_own_shape_last(hidden)
        s.keys("Escape")
        s.wait_for("Quit and save settings")
        s.keys("Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        s.wait_for(END_MARK)
        self.assert_own_shape_last(s.output())

    def test_every_end_gives_the_terminals_own_shape_back(self):
        for sig in (signal.SIGTERM, signal.SIGSEGV):
            with self.subTest(signal=sig.name):
                s = self.open_field_editor()
                s.signal(sig)
                s.exit_code()
                s.wait_for(END_MARK)
                self.assert_own_shape_last(s.output())
                s.close()

    def test_a_suspend_gives_the_shape_back_and_the_resume_asks_again(self):
        s = self.open_field_editor(job_control=True)
        s.keys("C-z")
        s.wait_for(lambda _: s.stopped())
        self.assert_own_shape_last(s.output())
        before = len(s.output())
        s.resume()
        s.wait_for(lambda _: s.cursor() == (24, 2, True))
        s.settle()
        self.assertIn(UNDERLINE, s.output()[before:])
        leave_without_saving(self, s, FIELD_EDITOR)

    def test_by_the_terminals_description(self):
        # rxvt-unicode takes the shapes without its description naming them;
        # its own is the steady block.
        for term, underline, own in (("rxvt-unicode-256color", UNDERLINE, OWN_SHAPE), ("screen", None, None)):
            with self.subTest(term=term):
                s = self.open_field_editor(env={"TERM": term})
                leave_without_saving(self, s, FIELD_EDITOR)
                s.wait_for(END_MARK)
                if underline:
                    self.assertIn(underline, s.output())
                    self.assert_own_shape_last(s.output(), underline, own)
                else:
                    self.assertIsNone(re.search(rb"\x1b\[\d q", s.output()), "a terminal without shapes is sent none")
                s.close()


@terminal_contract("wine's console keeps its own size when the pane shrinks; the console's unit tests cover its notice")
class TooSmallNotice(DriverTest, unittest.TestCase):
    def notice_lines(self, s):
        """The notice's lines, each with the columns left and right of it."""
        lines = []
        for row in range(1, s.height + 1):
            text = s.row(row)
            if text.strip():
                lines.append((text.strip(), len(text) - len(text.lstrip()), len(text) - len(text.rstrip())))
        return lines

    def test_the_notice_breaks_into_centred_lines_that_fit(self):
        s = self.menu()
        for width, expected in ((55, ["Please make this terminal at least 80x24 to use", "qor-setup."]),
                                (44, ["Please make this terminal at least 80x24 to", "use qor-setup."]),
                                (20, ["Please make this", "terminal at least", "80x24 to use", "qor-setup."])):
            with self.subTest(width=width):
                s.resize(width, 12)
                s.wait_for(lambda _: [text for text, *_ in self.notice_lines(s)] == expected)
                for text, left, right in self.notice_lines(s):
                    self.assertIn(right - left, (0, 1), f"centred: {text!r}")
        s.resize(12, 30)  # below 20 columns: what fits
        s.wait_for(lambda _: self.notice_lines(s)[0][0] == "Please make")
        self.assertEqual("".join(text for text, *_ in self.notice_lines(s)).replace(" ", ""), NOTICE.replace(" ", ""))
        s.resize(80, 25)
        s.wait_for("Quit and save settings")
        leave_without_saving(self, s, SCREENS[0])


if __name__ == "__main__":
    unittest.main()
