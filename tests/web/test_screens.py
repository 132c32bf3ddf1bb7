"""Each full screen in the page, cell for cell and colour for colour as the
terminal build shows it after the same keys (in tmux, with 24-bit colour)."""
import pathlib
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

from harness import DriverTest  # noqa: E402
from page import PageTest  # noqa: E402
from screens import SCREENS  # noqa: E402

# The bytes a terminal sends for the keys the screens' table names.
KEY_BYTES = {"Enter": "\r", "Escape": "\x1b", "Up": "\x1b[A", "Down": "\x1b[B"}


def terminal_cells(session):
    return [[(c.char, c.fg, c.bg, c.bold, c.blink, c.reverse) for c in row] for row in session.cells(whole_lines=True)]


class ScreensTest(PageTest, DriverTest, unittest.TestCase):
    def setUp(self):
        DriverTest.setUp(self)
        PageTest.setUp(self)

    def tearDown(self):
        DriverTest.tearDown(self)

    def test_every_screen_matches_the_terminal_build(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                native = self.start(env={"COLORTERM": "truecolor"})
                native.wait_for("Quit and save settings")
                native.keys(*screen.reach)
                native.wait_for(screen.shows)
                native.settle()
                expected = terminal_cells(native)
                native.close()

                self.page.driver.refresh()
                self.page.wait_for(lambda: self.page.driver.execute_script("return window.setupPage && setupPage.ready"))
                self.page.open_file(self.driver)
                self.page.wait_for_text("Quit and save settings")
                for key in screen.reach:
                    self.page.type(KEY_BYTES[key])
                self.page.wait_for_text(screen.shows)
                shown = self.page.wait_for(lambda: self.settled_cells(), what="a settled screen")
                self.assertEqual(len(shown), len(expected))
                for row, (want, got) in enumerate(zip(expected, shown), 1):
                    self.assertEqual(got, want, f"row {row}")

    def settled_cells(self):
        """The page's cells once two looks a moment apart agree."""
        first = self.page.cells()
        time.sleep(0.2)
        return first if self.page.cells() == first else None


if __name__ == "__main__":
    unittest.main()
