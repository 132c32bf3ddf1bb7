"""Raw terminal input in a real terminal: what a terminal sends besides keys
(mouse reports, strings, Alt+key, unknown sequences) never acts as a key,
the application keypad types digits, and keys typed while the screen cannot
be shown are dropped."""

import time
import unittest

from harness import DriverTest, read_bytes, terminal_contract
from screens import SCREENS, leave_without_saving, open_screen

SCREEN = {screen.name: screen for screen in SCREENS}

# Screen, what the terminal sends, and what it is. Each must leave the screen
# exactly as it was; the run then goes on as if nothing came.
STRAY_INPUT = [
    ("save prompt", b"\x1b[M Y!", "a click at column 57 (the Y) as an X10 mouse report"),
    ("save prompt", b"\x1b[<0;57;1M\x1b[<0;57;1m", "an SGR mouse click"),
    ("save prompt", b"\x1b[32;89;33M", "an urxvt mouse click"),
    ("colour editor", b"\x1b[<0;10;5M", "an SGR mouse report, whose M would load the monochrome set"),
    ("field editor", b"\x1b[<0;10;5M", "an SGR mouse report in a path field"),
    ("main menu", b"\x1by", "Alt+y"),
    ("options screen", b"\x1bx", "Alt+x"),
    ("field editor", b"\x1bc", "Alt+c"),
    ("main menu", b"\x1b]0;PWNED\x07\x1bP1$r0m\x1b\\", "an OSC and a DCS string"),
    ("field editor", b"\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?1;2c\x1b[<5;3;2M", "a colour reply, a device reply"),
    ("main menu", b"\x1b[1;5A\x1b[200~\x1b[201~\x1b[I", "Ctrl-Up, empty bracketed paste, focus"),
    ("field editor", "ñé☺".encode(), "characters outside ASCII"),
    ("save prompt", b"\x8fy\xc2\x8fy", "keypad 9 as an 8-bit SS3, raw and UTF-8-encoded"),
    ("main menu", b"\x9d0;PWNED\x9c\x90 1$r0m\xc2\x9c\xc2\x9f\r\x9c\x9b1;5B",
     "8-bit OSC, DCS and APC strings, raw and UTF-8-encoded, and an 8-bit Ctrl-Down"),
    ("save prompt", b"\x1b[M \xc2\x90Y\x1b[M\xc2\xa0\xc3\x80y", "X10 mouse reports with UTF-8 coordinates"),
    ("save prompt", b"\x1b[200~y\x1b[201~\xc2\x9b200~Y\x9b201~", "bracketed pastes holding y, 7- and 8-bit"),
]


class StrayInput(DriverTest, unittest.TestCase):
    @terminal_contract("wine's console decodes what the terminal sends, mouse reports and replies included")
    def test_input_that_is_no_key_does_nothing(self):
        for name, data, what in STRAY_INPUT:
            screen = SCREEN[name]
            with self.subTest(screen=name, input=what):
                s = open_screen(self, screen)
                before = s.settle(), s.cursor()
                s.sent_and_read(s.raw, data)
                self.assertEqual((s.settle(), s.cursor()), before)
                leave_without_saving(self, s, screen)
                s.close()

    def test_alt_c_keeps_the_edit_of_a_path_field(self):
        s = open_screen(self, SCREEN["field editor"])
        s.keys("Home")
        s.type("ab")
        s.raw(b"\x1bc")
        s.keys("Enter")
        s.wait_for(lambda t: "Type complete path" not in t)
        self.assertEqual(s.row(21)[32:34], "AB")


@terminal_contract("wine's console decodes what the terminal sends")
class EightBitLocale(DriverTest, unittest.TestCase):
    def test_a_raw_8_bit_ss3_after_a_latin_1_letter_is_no_y(self):
        s = open_screen(self, SCREEN["save prompt"], env={"LANG": "C", "LC_ALL": "C"})
        before = s.settle()
        s.sent_and_read(s.raw, b"\xe9\x8fy")  # é, then keypad 9
        self.assertEqual(s.settle(), before)
        leave_without_saving(self, s, SCREEN["save prompt"])


@terminal_contract("wine's console takes pastes as typed keys")
class Paste(DriverTest, unittest.TestCase):
    def test_bracketed_paste_is_on_while_the_program_runs(self):
        s = self.menu(record=True)
        self.assertIn(b"\x1b[?2004h", s.output())
        s.keys("Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        after_last_on = s.output().rsplit(b"\x1b[?2004h", 1)[1]
        self.assertIn(b"\x1b[?2004l", after_last_on)

    def test_a_paste_types_its_printable_characters_into_a_path_field(self):
        s = open_screen(self, SCREEN["field editor"])
        s.keys("Home")
        s.paste(b"c:\\qor\r\nlogs\t\x7f\\dsz.log")
        s.wait_for(lambda _: s.row(24)[1:19] == "C:\\QORLOGS\\DSZ.LOG")
        self.assertIn("Type complete path for log", s.text(), "the Enter in the paste ended nothing")
        s.keys("Enter")
        s.wait_for("Enter - change item")
        leave_without_saving(self, s, SCREEN["options screen"])

    def test_a_paste_anywhere_else_does_nothing(self):
        for screen in SCREENS:
            if screen.name == "field editor":
                continue
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen)
                before = s.settle(), s.cursor()
                s.sent_and_read(s.paste, b"y\rM\x1b")
                self.assertEqual((s.settle(), s.cursor()), before)
                leave_without_saving(self, s, screen)
                s.close()


@terminal_contract("wine's console, not the program, decides what reaches the terminal")
class Redraw(DriverTest, unittest.TestCase):
    def test_ctrl_l_sends_the_whole_screen_again(self):
        s = self.menu(record=True)
        screen = s.settle()
        sent = len(s.output())
        s.keys("C-l")
        s.settle()
        again = s.output()[sent:]
        self.assertIn(b"\x1b[H\x1b[2J", again)
        self.assertIn(b"Quit and save settings", again)
        self.assertEqual(s.text(), screen)


@terminal_contract("the terminal's keypad modes are set by wine's console")
class Keypad(DriverTest, unittest.TestCase):
    def test_application_keypad_types_digits(self):
        s = self.menu()
        s.keys("Enter")
        s.wait_for("COM port  :")
        s.keys("Down", "Down", "Down", "Enter")  # the first port's base address
        s.wait_for("Type address in hex format")
        s.raw(b"\x1bOr\x1bOp\x1bOs")  # keypad 2, 0, 3
        s.raw(b"\x1bOM")  # keypad Enter
        s.wait_for(lambda t: "Type address in hex format" not in t)
        self.assertEqual(s.row(9)[29:32], "203")


@terminal_contract("wine's console keeps the size it started with")
class TooSmall(DriverTest, unittest.TestCase):
    def test_keys_while_the_notice_shows_do_nothing(self):
        s = self.menu()
        full = s.settle()
        s.resize(60, 20)
        s.wait_for(lambda t: t.strip().startswith("Please make this terminal"))
        s.keys("Enter", "Enter", "Escape", "Escape", "y", "Down")
        time.sleep(0.2)
        s.resize(80, 25)
        s.wait_for(lambda _: s.text() == full)
        self.assertEqual(s.settle(), full)
        s.keys("Escape")
        s.wait_for("Save new settings")
        s.keys("n")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)


if __name__ == "__main__":
    unittest.main()
