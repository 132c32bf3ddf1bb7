import os
import pathlib
import subprocess
import unittest

from page import PageTest

MAKE_SAMPLE = os.environ.get("MAKE_SAMPLE_BIN", "make_sample_driver")
DOWN, ENTER, ESC = "\x1b[B", "\r", "\x1b"


def changed_offsets(before, after):
    return [i for i, (a, b) in enumerate(zip(before, after)) if a != b]


class DriverFileTest(PageTest, unittest.TestCase):
    def sample(self):
        folder = self.scratch / "in"
        folder.mkdir()
        path = folder / "QOR.EXE"
        subprocess.run([MAKE_SAMPLE, str(path)], check=True)
        return path

    def test_a_changed_option_is_saved_into_the_block_alone(self):
        original = self.sample()
        self.page.open_file(original)
        self.page.wait_for_text("Change default options")
        # The options screen; the first item cycles with Enter.
        self.page.type(ENTER)
        self.page.wait_for_text("COM port")
        before = self.page.screen()
        self.page.type(ENTER)
        self.page.wait_for(lambda: self.page.screen() != before, what="the changed option")
        self.page.type(ESC)
        self.page.wait_for_text("Change default options")
        self.page.type(ESC)
        self.page.wait_for_text("<Y or N>")
        self.page.type("y")
        self.page.wait_for(lambda: not self.page.running(), what="the end of the run")
        saved = self.page.downloaded("QOR.EXE")
        before, after = original.read_bytes(), saved
        self.assertEqual(len(before), len(after))
        changed = changed_offsets(before, after)
        self.assertTrue(changed)
        self.assertLess(changed[-1] - changed[0], 240)
        self.assertIn("downloaded", self.page.message())


if __name__ == "__main__":
    unittest.main()
