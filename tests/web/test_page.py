import os
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

import images  # noqa: E402
from page import PageTest  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ESC = "\x1b"


def changed_offsets(before, after):
    return [i for i, (a, b) in enumerate(zip(before, after)) if a != b]


class DriverFileTest(PageTest, unittest.TestCase):
    def sample(self):
        folder = self.scratch / "in"
        folder.mkdir()
        return super().sample(folder / "QOR.EXE")

    def test_a_changed_option_is_saved_into_the_block_alone(self):
        original = self.sample()
        self.page.open_file(original)
        self.page.change_first_option_and_save()
        before, after = original.read_bytes(), self.page.downloaded("QOR.EXE")
        self.assertEqual(len(before), len(after))
        changed = changed_offsets(before, after)
        self.assertTrue(changed)
        self.assertLess(changed[-1] - changed[0], 240)
        self.assertIn("downloaded", self.page.message())

    def test_a_driver_file_in_a_fat16_image_is_found_and_saved_with_its_entry(self):
        image = str(self.scratch / "hd.img")
        images.blank(image, 32 * 1024 * 1024)
        images.make_volume(image, 16, 32 * 1024 * 1024)
        images.place_driver(image, 0, "COMM", self.sample().read_bytes())
        before = pathlib.Path(image).read_bytes()
        self.page.open_file(image)
        self.page.change_first_option_and_save()
        after = self.page.downloaded("hd.img")
        self.assertEqual(len(before), len(after))
        # Beside the block's bytes, only the driver's directory entry.
        self.assert_only_block_and_entry_changed(image, self.page.downloads / "hd.img")
        self.assertIn("downloaded", self.page.message())

    def test_with_a_handle_to_write_through_the_save_is_in_place(self):
        # A file of the browser's own private file system: a handle that can
        # be written in place, as a file the user picked would give.
        original = self.sample().read_bytes()
        self.page.driver.execute_script("""
            const [bytes, done] = arguments;
            (async () => {
              const root = await navigator.storage.getDirectory();
              const handle = await root.getFileHandle("QOR.EXE", { create: true });
              const writable = await handle.createWritable();
              await writable.write(new Uint8Array(bytes));
              await writable.close();
              setupPage.inPlaceHandle = handle;
              setupPage.openFiles([{ file: await handle.getFile(), handle }]);
            })();
        """, list(original), None)
        self.page.change_first_option_and_save()
        after = bytes(self.page.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            setupPage.inPlaceHandle.getFile().then((f) => f.arrayBuffer()).then((b) => done([...new Uint8Array(b)]));
        """))
        changed = changed_offsets(original, after)
        self.assertTrue(changed)
        self.assertLess(changed[-1] - changed[0], 240)
        self.assertIn("saved in place", self.page.message())
        self.assertEqual(list((self.scratch / "downloads").iterdir()), [])

    def test_ctrl_c_is_the_programs_ctrl_break(self):
        original = self.sample()
        self.page.open_file(original)
        self.page.wait_for_text("Change default options")
        self.page.type("\x03")
        self.page.type(ESC)
        self.page.wait_for_text("<Y or N>")
        self.page.type("y")
        self.page.wait_for(lambda: not self.page.running(), what="the end of the run")
        self.assertEqual(self.page.driver.execute_script("return setupPage.exitCode"), 255)
        self.assertEqual(list((self.scratch / "downloads").iterdir()), [])

    def test_a_file_that_is_not_a_driver_changes_nothing_and_says_why(self):
        path = self.scratch / "QOR.EXE"
        path.write_bytes(b"not a driver" * 100)
        self.page.open_file(path)
        self.page.wait_for(lambda: not self.page.running() and self.page.message(), what="the end of the run")
        native = subprocess.run([os.environ["SETUP_BIN"], "--file", str(path), "--show"], capture_output=True, text=True)
        self.assertNotEqual(native.returncode, 0)
        reason = native.stderr.strip().split(f"{path}: ", 1)[1]
        self.assertIn(reason, self.page.message())
        self.assertEqual(list((self.scratch / "downloads").iterdir()), [])

    def test_a_large_image_is_read_slice_by_slice(self):
        # 2 GiB, sparse: reaching the driver reads its few sectors, not the image.
        image = str(self.scratch / "large.img")
        images.blank(image, 2 * 1024 ** 3 - (1 << 20))
        images.run("mkfs.fat", "-F", "16", image)
        images.run("mmd", "-i", image, "::COMM")
        images.run("mcopy", "-i", image, str(self.sample()), "::COMM/QOR.EXE")
        self.page.open_file(image)
        self.page.wait_for_text("Change default options")
        self.assertLess(self.page.driver.execute_script("return setupPage.bytesRead"), 1 << 20)

    def test_an_image_with_several_drivers_offers_each_and_edits_the_one_chosen(self):
        image = str(self.scratch / "hd.img")
        images.blank(image, 32 * 1024 * 1024)
        images.make_volume(image, 16, 32 * 1024 * 1024)
        driver = self.sample()
        for folder in ("ONE", "TWO"):
            images.run("mmd", "-i", images.volume(image, 0), "::" + folder)
            images.run("mcopy", "-i", images.volume(image, 0), str(driver), f"::{folder}/QOR.EXE")
        before = pathlib.Path(image).read_bytes()
        self.page.open_file(image)
        buttons = self.page.wait_for(
            lambda: self.page.driver.find_elements(By.CSS_SELECTOR, "#choice-list button"), what="the choice")
        self.assertEqual([b.text for b in buttons], ["A:\\ONE\\QOR.EXE", "A:\\TWO\\QOR.EXE"])
        buttons[1].click()
        self.page.change_first_option_and_save()
        after = self.page.downloaded("hd.img")
        changed = changed_offsets(before, after)
        # The second copy's block and entry changed; the first copy is as it was.
        first_block = before.find(driver.read_bytes())
        first_entry = before.find(b"QOR     EXE")
        self.assertTrue(changed)
        self.assertFalse([i for i in changed if first_entry <= i < first_entry + 32
                          or first_block <= i < first_block + len(driver.read_bytes())])


class SettingsTest(PageTest, unittest.TestCase):
    """The settings panel: --show and --apply on the file opened, as the
    command line runs them."""

    def setUp(self):
        super().setUp()
        self.driver = self.sample(self.scratch / "QOR.EXE")
        self.page.open_file(self.driver)
        self.page.wait_for_text("Change default options")
        self.page.type(ESC)
        self.page.wait_for_text("<Y or N>")
        self.page.type("n")
        self.page.wait_for(lambda: not self.page.running(), what="the end of the run")

    def native(self, *args):
        return subprocess.run([os.environ["SETUP_BIN"], "--file", str(self.driver), *args], capture_output=True,
                              text=True)

    def test_show_prints_what_the_command_line_prints(self):
        self.page.click("show-settings")
        shown = self.page.wait_for(lambda: self.page.text_of("settings-text"), what="the settings")
        self.assertEqual(shown.strip(), self.native("--show").stdout.strip())

    def test_apply_saves_what_the_command_line_saves_and_refuses_what_it_refuses(self):
        cases = [("good.txt", "com-port = 2\nuart-baud = 9600\n", True),
                 ("good.json", '{"com-port": "3"}', True),
                 ("bad.txt", "port = COM9\n", False)]
        # The page goes on from the file its last save made, as the command
        # line goes on from the file it wrote.
        expected = self.scratch / "expected.exe"
        expected.write_bytes(self.driver.read_bytes())
        for name, text, saves in cases:
            with self.subTest(settings=name):
                settings = self.scratch / name
                settings.write_text(text)
                native = subprocess.run([os.environ["SETUP_BIN"], "--file", str(expected), "--apply", str(settings)],
                                        capture_output=True, text=True)
                self.clear_downloads()
                self.page.choose_file("apply-file", settings)
                self.page.wait_for(lambda: not self.page.running() and self.page.message(), what="the end of the run")
                message = self.page.message()
                if saves:
                    self.assertEqual(self.page.downloaded("QOR.EXE"), expected.read_bytes())
                else:
                    reason = native.stderr.split(f"{settings}", 1)[1].splitlines()[0]
                    self.assertIn(reason, message)
                    self.assertEqual(list((self.scratch / "downloads").iterdir()), [])
                self.page.driver.execute_script("document.getElementById('message').textContent = ''")


if __name__ == "__main__":
    unittest.main()
