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


class BesideTheTerminalBuild(PageTest, DriverTest):
    """The page and the terminal build, each on a sample driver file."""

    def setUp(self):
        DriverTest.setUp(self)
        PageTest.setUp(self)


class ScreensTest(BesideTheTerminalBuild, unittest.TestCase):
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


class SavedBytesTest(BesideTheTerminalBuild, unittest.TestCase):
    """The same keys save the same bytes in the page as in the terminal."""

    def test_a_changed_option_and_colour_save_what_the_terminal_build_saves(self):
        keys = ["Enter", "Enter", "Escape", "Down", "Enter", "Enter", "Down", "Enter", "Escape", "Escape"]
        # The page gets a copy of its own: a file changed under the page fails
        # the page's save, as it would fail the program's.
        copy = self.scratch / "QOR.EXE"
        copy.write_bytes(self.original)
        self.page.open_file(copy)
        self.page.wait_for_text("Quit and save settings")
        native = self.start()
        native.wait_for("Quit and save settings")
        for key in keys:
            native.keys(key)
        native.wait_for("Save new settings")
        native.keys("y")
        self.assertEqual(native.exit_code(), 0)
        # Each key changes the screen: the next goes in once it has, so that an
        # Esc is never read together with the key after it (as Alt and that key).
        for key in keys:
            before = self.page.cells()
            self.page.type(KEY_BYTES[key])
            self.page.wait_for(lambda: self.page.cells() != before, what=f"the screen after {key}")
        self.page.wait_for_text("Save new settings")
        self.page.type("y")
        self.page.wait_for(lambda: not self.page.running(), what="the end of the run")
        saved = self.page.downloaded("QOR.EXE")
        self.assertNotEqual(saved, self.original)
        self.assertEqual(saved, pathlib.Path(self.driver).read_bytes())


if __name__ == "__main__":
    unittest.main()
