"""Signals, Ctrl-C, Ctrl-Z and resizes in every screen, in a real terminal:
the terminal is always given back as it was and the driver file keeps its
bytes."""

import signal
import unittest

from harness import END_MARK, DriverTest, read_bytes, terminal_contract
from screens import SCREENS, open_screen

# What a fresh terminal looks like; a run must leave it so.
CLEAN_MODES = {"alternate_on": "0", "cursor_flag": "1", "keypad_cursor_flag": "0", "keypad_flag": "0",
               "insert_flag": "0", "origin_flag": "0", "wrap_flag": "1", "mouse_any_flag": "0",
               "scroll_region_upper": "0", "scroll_region_lower": "24"}


class Ends(DriverTest, unittest.TestCase):
    def assert_terminal_restored(self, s):
        s.wait_for(END_MARK)
        self.assertEqual(s.modes(), CLEAN_MODES)
        # Text written after the run comes out in the terminal's own colours.
        line = next(r for r in range(1, s.height + 1) if END_MARK in s.row(r))
        cell = s.cell(line, s.row(line).index(END_MARK) + 1)
        self.assertEqual((cell.fg, cell.bg, cell.bold, cell.blink, cell.reverse), (None, None, False, False, False))

    @terminal_contract("a terminating signal ends wine itself, before the program can act")
    def test_terminating_signals(self):
        for screen in SCREENS:
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                with self.subTest(screen=screen.name, signal=sig.name):
                    s = open_screen(self, screen)
                    s.signal(sig)
                    self.assertEqual(s.exit_code(), 128 + sig)
                    self.assert_terminal_restored(s)
                    self.assertEqual(read_bytes(self.driver), self.original)
                    s.close()

    def test_ctrl_c_is_the_break_acted_on_at_the_save(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen)
                s.keys("C-c")
                s.keys(*screen.to_save_prompt)
                s.wait_for("Save new settings")
                s.keys("y")
                self.assertEqual(s.exit_code(), 255)
                self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ^C\n")
                self.assert_terminal_restored(s)
                self.assertEqual(read_bytes(self.driver), self.original)
                s.close()

    @terminal_contract("job control stops wine, not the program")
    def test_ctrl_z_gives_the_terminal_back_and_resume_redraws(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen, job_control=True)
                before = s.text(), s.cursor()
                s.keys("C-z")
                s.wait_for(lambda _: s.stopped())
                s.wait_for(lambda _: not s.alternate_screen())
                self.assertTrue(s.cursor()[2], "the cursor shows while the job is stopped")
                s.resume()
                s.wait_for(screen.shows)
                self.assertEqual(s.settle(), before[0])
                # A hidden cursor may stand anywhere; a shown one where it was.
                self.assertEqual(s.cursor() if before[1][2] else False, before[1] if before[1][2] else s.cursor()[2])
                self.assertTrue(s.alternate_screen())
                s.keys(*screen.to_save_prompt)
                s.wait_for("Save new settings")
                s.keys("n")
                self.assertEqual(s.exit_code(), 0)
                self.assertEqual(read_bytes(self.driver), self.original)
                s.close()


@terminal_contract("wine's console keeps the size it started with")
class Resizes(DriverTest, unittest.TestCase):
    def test_every_screen_follows_the_terminal_size(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen)
                full = s.lines()
                row, column, shown = s.cursor()

                s.resize(80, 24)  # the title row is left out
                s.wait_for(lambda _: s.lines() == full[1:])
                if shown:
                    self.assertEqual(s.cursor(), (row - 1, column, True))

                s.resize(100, 40)  # centred in a blank surround
                top, left = (40 - 25) // 2, (100 - 80) // 2
                framed = [" " * left + line.ljust(80) + " " * left for line in full]
                s.wait_for(lambda _: [l.ljust(100) for l in s.lines()[top:top + 25]] == framed)
                self.assertEqual(s.lines()[:top], [""] * top)
                if shown:
                    self.assertEqual(s.cursor(), (row + top, column + left, True))

                s.resize(60, 20)
                s.wait_for(lambda t: t.strip() == "Please make this terminal at least 80x24 to use setup.")
                self.assertFalse(s.cursor()[2])

                s.resize(80, 25)
                s.wait_for(lambda _: s.lines() == full)
                self.assertEqual(s.cursor() if shown else s.cursor()[2], (row, column, shown) if shown else False)
                s.close()


if __name__ == "__main__":
    unittest.main()
