"""Disk images of every container format through the page: found, edited and
saved as the terminal build saves them, a differencing image opened with its
parent, and the image reader's refusals in the native program's words."""
import os
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

import images  # noqa: E402
from page import PageTest  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SETUP = os.environ.get("SETUP_BIN", "qor-setup")
DISK = 32 * 1024 * 1024


class ImageTest(PageTest, unittest.TestCase):
    def raw_disk(self):
        """A FAT16 disk with C:\\COMM\\QOR.EXE, as a raw image."""
        driver = self.sample(self.scratch / "QOR.EXE")
        raw = str(self.scratch / "disk.img")
        images.blank(raw, DISK)
        images.make_volume(raw, 16, DISK)
        images.place_driver(raw, 0, "COMM", driver.read_bytes())
        return raw

    def choose(self, answer):
        buttons = self.page.wait_for(
            lambda: self.page.driver.find_elements(By.CSS_SELECTOR, "#choice-list button"), what="the choice")
        [button] = [b for b in buttons if b.text == answer]
        button.click()

    def test_every_container_format_is_saved_in_place_of_the_block_and_the_entry(self):
        raw = self.raw_disk()
        for fmt, name, options in [("qcow2", "hd.qcow2", ("-o", "compat=1.1")),
                                   ("qcow2", "old.qcow2", ("-o", "compat=0.10")),
                                   ("vdi", "hd.vdi", ()),
                                   ("vmdk", "hd.vmdk", ()),
                                   ("vpc", "hd.vhd", ())]:
            with self.subTest(image=name):
                image = str(self.scratch / name)
                images.convert(raw, image, fmt, *options)
                self.clear_downloads()
                self.page.open_file(image)
                self.page.change_first_option_and_save()
                self.assertIn("downloaded", self.page.message())
                saved = self.scratch / "downloads" / name
                self.page.downloaded(name)
                # The container itself keeps its size and its metadata.
                self.assertEqual(saved.stat().st_size, os.path.getsize(image))
                if fmt in ("qcow2", "vdi", "vmdk"):
                    images.qemu_img("check", "-f", fmt, str(saved))
                self.assert_only_block_and_entry_changed(raw, images.as_raw(str(saved), fmt))

    def test_a_differencing_image_opened_with_its_parent_grows_by_a_block(self):
        raw = self.raw_disk()
        base, child = str(self.scratch / "base.vhd"), str(self.scratch / "child.vhd")
        images.convert(raw, base, "vpc", "-o", "subformat=fixed")
        images.differencing_child(child, images.vhd_unique_id(base), DISK, relative=".\\base.vhd")
        base_before = pathlib.Path(base).read_bytes()
        self.page.open_file(f"{child}\n{base}")
        self.choose("child.vhd")
        self.page.change_first_option_and_save()
        saved = str(self.page.downloads / "child.vhd")
        self.page.downloaded("child.vhd")
        self.assertEqual(pathlib.Path(base).read_bytes(), base_before)
        grown = os.path.getsize(saved) - os.path.getsize(child)
        self.assertGreater(grown, 0)
        self.assertEqual(grown % (2 * 1024 * 1024 + 512), 0)  # whole blocks, each with its bitmap sector
        if images.has_libvhdi():
            view = str(self.scratch / "view.img")
            images.vhd_view(saved, [base], view)
            self.assert_only_block_and_entry_changed(raw, view)

    def test_a_flat_vmdk_opened_with_its_extent_saves_into_the_extent(self):
        raw = self.raw_disk()
        descriptor = str(self.scratch / "hd.vmdk")
        images.convert(raw, descriptor, "vmdk", "-o", "subformat=monolithicFlat")
        extent = str(self.scratch / "hd-flat.vmdk")
        descriptor_before = pathlib.Path(descriptor).read_bytes()
        self.page.open_file(f"{descriptor}\n{extent}")
        self.choose("hd.vmdk")
        self.page.change_first_option_and_save()
        self.assertIn("hd-flat.vmdk could not be written in place", self.page.message())
        self.assertNotIn("hd.vmdk could not", self.page.message())
        self.page.downloaded("hd-flat.vmdk")
        self.assert_only_block_and_entry_changed(raw, str(self.page.downloads / "hd-flat.vmdk"))
        self.assertEqual(pathlib.Path(descriptor).read_bytes(), descriptor_before)

    def test_images_the_reader_refuses_give_the_native_reasons_and_change_nothing(self):
        raw = self.raw_disk()
        compressed = str(self.scratch / "packed.qcow2")
        images.convert(raw, compressed, "qcow2", "-c")
        orphan = str(self.scratch / "orphan.vhd")
        images.differencing_child(orphan, os.urandom(16), DISK, relative=".\\gone.vhd")
        for image in (compressed, orphan):
            with self.subTest(image=os.path.basename(image)):
                before = pathlib.Path(image).read_bytes()
                self.page.driver.execute_script("document.getElementById('message').textContent = ''")
                self.page.open_file(image)
                self.page.wait_for(lambda: not self.page.running() and self.page.message(), what="the end of the run")
                native = subprocess.run([SETUP, "--file", os.path.basename(image), "--show"], capture_output=True,
                                        text=True, cwd=self.scratch)
                self.assertEqual(native.returncode, 1)
                reason = native.stderr.strip().split(": ", 1)[1]
                self.assertIn(reason, self.page.message())
                self.assertEqual(pathlib.Path(image).read_bytes(), before)
                self.assertEqual(list((self.scratch / "downloads").iterdir()), [])

    def test_a_file_dropped_on_the_page_is_opened_and_saved(self):
        raw = self.raw_disk()
        # A drop as the browser delivers one: the file comes from the disk
        # through an input of the test's own, then in a drop event's data.
        self.page.driver.execute_script("""
            const input = document.createElement("input");
            input.type = "file";
            input.id = "test-drop-source";
            document.body.append(input);""")
        self.page.choose_file("test-drop-source", raw)
        self.page.driver.execute_script("""
            const data = new DataTransfer();
            data.items.add(document.getElementById("test-drop-source").files[0]);
            const area = document.getElementById("drop-area");
            area.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
            area.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));""")
        self.page.change_first_option_and_save()
        saved = self.scratch / "downloads" / "disk.img"
        self.page.downloaded("disk.img")
        self.assert_only_block_and_entry_changed(raw, str(saved))


if __name__ == "__main__":
    unittest.main()
