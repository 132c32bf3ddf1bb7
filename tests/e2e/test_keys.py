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
]


class StrayInput(DriverTest, unittest.TestCase):
    @terminal_contract("wine's console decodes what the terminal sends, mouse reports and replies included")
    def test_input_that_is_no_key_does_nothing(self):
        for name, data, what in STRAY_INPUT:
            screen = SCREEN[name]
            with self.subTest(screen=name, input=what):
                s = open_screen(self, screen)
                before = s.settle(), s.cursor()
                s.raw(data)
                time.sleep(0.2)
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
