"""The driver file inside qcow2 images that qemu-img made: each save is
proved with qemu-img itself (check, map, compare, and a raw conversion
before and after) besides mtools and fsck.fat; every image the save cannot
write in place is refused with the command that helps, and left as it was.
An image QEMU holds open is refused while it does."""

import os
import shutil
import subprocess
import tempfile
import unittest

import images
import test_images
from harness import LAUNCHER, SETUP_BIN, HoldsFiles, Session, make_driver, read_bytes, refused_on_screen
from images import MIB, SECTOR
from test_images import CHANGES, HD_TABLE, HD_VOLUMES, PIECE, run

IN_USE = "is in use by another program (is an emulator running it?)"
FLOPPY = 1440 * 1024
work = None


def build_images(folder):
    """qcow2 images of a floppy and of a partitioned disk, each kind once."""
    def path(name):
        return os.path.join(folder, name)

    test_images.driver = make_driver(path("QOR.EXE"), size=test_images.DRIVER_SIZE, block_at=test_images.BLOCK_AT)
    images.blank(path("floppy.img"), FLOPPY)
    images.make_volume(path("floppy.img"), 12, FLOPPY)
    images.blank(path("empty.img"), FLOPPY)
    images.make_volume(path("empty.img"), 12, FLOPPY)
    images.place_driver(path("floppy.img"), 0, "", test_images.driver)
    images.partition(path("hd.img"), 14 * MIB, HD_TABLE)
    for start, size, fat in HD_VOLUMES.values():
        images.make_volume(path("hd.img"), fat, size * SECTOR, start * SECTOR)
    images.place_driver(path("hd.img"), 2048 * SECTOR, "COMM", test_images.driver, boundary=(PIECE, 4 * MIB))

    images.convert(path("floppy.img"), path("floppy.qcow2"), "qcow2", "-o", "compat=1.1")
    images.convert(path("floppy.img"), path("floppy-v2.qcow2"), "qcow2", "-o", "compat=0.10")
    images.convert(path("hd.img"), path("hd.qcow2"), "qcow2", "-o", "cluster_size=4096")
    images.convert(path("hd.img"), path("hd-subclusters.qcow2"), "qcow2", "-o", "extended_l2=on,cluster_size=32768")
    images.convert(path("floppy.img"), path("compressed.qcow2"), "qcow2", "-c")
    # An overlay that holds only the clusters where the floppy differs from
    # an empty one: the boot sector and the rest read through to the base.
    os.mkdir(path("vm"))
    images.convert(path("empty.img"), path("vm/base.qcow2"), "qcow2")
    images.convert(path("floppy.img"), path("vm/overlay.qcow2"), "qcow2", "-B", "base.qcow2", "-o",
                   "backing_fmt=qcow2,cluster_size=512")
    # An overlay with nothing of its own: the driver is all in its backing file.
    images.qemu_img("create", "-f", "qcow2", "-b", "floppy.qcow2", "-F", "qcow2", path("empty-overlay.qcow2"))
    shutil.copyfile(path("floppy.qcow2"), path("snapshots.qcow2"))
    for name in ("installed", "before upgrade"):
        images.qemu_img("snapshot", "-c", name, path("snapshots.qcow2"))
    shutil.copyfile(path("floppy.qcow2"), path("bitmap.qcow2"))
    images.qemu_img("bitmap", "--add", path("bitmap.qcow2"), "changes")
    # Two files in clusters of 512 bytes, which damage to the tables can make share one.
    test_images.comm_floppy(path("comm.img"), ("COMM/QOR.EXE", test_images.driver),
                            ("COMM/SERVICES.TXT", test_images.SERVICES))
    images.convert(path("comm.img"), path("comm.qcow2"), "qcow2", "-o", "cluster_size=512")


def setUpModule():
    global work
    if images.missing_tools() or not SETUP_BIN:
        return
    work = tempfile.mkdtemp(prefix="setup-qcow2-")
    build_images(work)


def tearDownModule():
    if work:
        shutil.rmtree(work, ignore_errors=True)


def files_in(folder):
    """Every file under `folder` by its path, with its bytes: what a refusal must leave as it was."""
    return {os.path.join(root, name): read_bytes(os.path.join(root, name))
            for root, _, names in os.walk(folder) for name in names}


def file_offset(extents, virtual):
    """Where QEMU's map places a disk byte in the image's own file."""
    e = next(e for e in extents if e["start"] <= virtual < e["start"] + e["length"])
    return e["offset"] + virtual - e["start"] if e["depth"] == 0 and e["data"] else None


@unittest.skipIf(images.missing_tools(), f"needs {', '.join(images.missing_tools())}")
class Qcow2Test(unittest.TestCase):
    def setUp(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        self.dir = tempfile.mkdtemp(prefix="setup-qcow2-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def copy(self, name):
        source = os.path.join(work, name)
        path = os.path.join(self.dir, name)
        if os.path.isdir(source):
            shutil.copytree(source, path)
        else:
            shutil.copyfile(source, path)
        return path


class SavesInsideQcow2(Qcow2Test):
    CASES = [
        # image, as given, volumes, drive, path for mtools
        ("floppy.qcow2", "floppy.qcow2::\\QOR.EXE", None, None, "QOR.EXE"),
        ("floppy-v2.qcow2", "floppy-v2.qcow2::A:\\QOR.EXE", None, None, "QOR.EXE"),
        ("hd.qcow2", "hd.qcow2::C:\\COMM\\QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("hd-subclusters.qcow2", "hd-subclusters.qcow2::C:\\COMM\\QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("vm/overlay.qcow2", "vm/overlay.qcow2::\\QOR.EXE", None, None, "QOR.EXE"),
    ]

    def test_a_save_writes_the_block_and_the_entry_in_place(self):
        expected = test_images.expected_driver(self.dir, *CHANGES)
        self.copy("vm")
        for name, given, volumes, letter, dos_path in self.CASES:
            with self.subTest(image=name):
                image = self.copy(name) if not name.startswith("vm/") else os.path.join(self.dir, name)
                before = image + ".before"
                shutil.copyfile(image, before)
                map_before = test_images.qemu_map(image, "qcow2")
                done = run("--file", given, *CHANGES, cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr), (0, f"Updating {given.split('::')[1]} in "
                                                                     f"{name} with new configuration... OK\n"))
                self.assertEqual(os.path.getsize(image), os.path.getsize(before))
                self.assertIn("No errors were found on the image.", images.qemu_img("check", image).stdout)
                self.assertEqual(test_images.qemu_map(image, "qcow2"), map_before, "nothing was allocated")
                allowed = self.assert_only_block_and_entry_changed(image, before, volumes, letter, dos_path, expected)
                self.assertLessEqual(set(images.changed_bytes(before, image)),
                                     {file_offset(map_before, v) for v in allowed})
                compared = subprocess.run(["qemu-img", "compare", before, image], capture_output=True, text=True)
                self.assertEqual((compared.returncode, compared.stdout.strip()),
                                 (1, f"Content mismatch at offset {min(allowed) // SECTOR * SECTOR}!"))
                os.remove(before)

    def assert_only_block_and_entry_changed(self, image, before, volumes, letter, dos_path, expected):
        """The raw disks before and after differ only in the file's changed
        bytes and its entry's time, date and archive bit; returns those offsets."""
        raw, raw_before = images.as_raw(image), images.as_raw(before)
        start, size = test_images.volume_at(volumes, letter) if volumes else (0, FLOPPY)
        _, changed = test_images.assert_only_file_and_entry_changed(self, raw, raw_before, start, size, dos_path,
                                                                    expected)
        return changed


class RefusesWhatItCannotWriteInPlace(Qcow2Test):
    def test_each_image_is_refused_with_the_command_that_helps(self):
        cases = [
            ("empty-overlay.qcow2", "the disk's bytes there are still in its backing file floppy.qcow2, which is "
             "only read: qemu-img commit empty-overlay.qcow2 moves the image's own data into floppy.qcow2 to edit "
             "that instead, or qemu-img rebase -b \"\" empty-overlay.qcow2 copies floppy.qcow2's data into the "
             "image; nothing was written"),
            ("snapshots.qcow2", "its cluster there is shared with the internal snapshots \"installed\", \"before "
             "upgrade\", which a write would change as well (qemu-img snapshot -l snapshots.qcow2 lists them; "
             "qemu-img snapshot -d NAME snapshots.qcow2 deletes one); nothing was written"),
            ("bitmap.qcow2", "its qcow2 header sets autoclear features (persistent bitmaps), which a write here "
             "would leave stale: qemu-img info bitmap.qcow2 lists the bitmaps, qemu-img bitmap --remove "
             "bitmap.qcow2 NAME removes one; nothing was written"),
            ("compressed.qcow2", "its cluster at disk offset 0 is compressed, and compressed clusters are not read: "
             "qemu-img convert -O qcow2 compressed.qcow2 NEW.qcow2 (without -c) makes a copy that can be"),
        ]
        self.copy("floppy.qcow2")
        for name, why in cases:
            for options in ([], ["--check"], "full screen"):
                with self.subTest(image=name, options=options):
                    image = self.copy(name)
                    before = read_bytes(image)
                    given = f"{name}::\\QOR.EXE"
                    if options == "full screen":  # refused at the load, before any edit
                        self.assertEqual(refused_on_screen(self, self.dir, "--file", given)[-1],
                                         f"qor-setup: {name}: {why}")
                    else:
                        done = run("--file", given, *options, "--set", "com-port=2", cwd=self.dir)
                        self.assertEqual((done.returncode, done.stderr.splitlines()[-1]),
                                         (1, f"qor-setup: {name}: {why}"))
                    self.assertEqual(read_bytes(image), before)
        self.assertEqual(read_bytes(os.path.join(self.dir, "floppy.qcow2")), read_bytes(os.path.join(work, "floppy.qcow2")))

    def test_the_way_out_each_refusal_names_leads_to_a_save(self):
        self.copy("floppy.qcow2")
        ways = [
            ("empty-overlay.qcow2", ["rebase", "-b", "", "empty-overlay.qcow2"]),
            ("snapshots.qcow2", ["snapshot", "-d", "installed", "snapshots.qcow2"],
             ["snapshot", "-d", "before upgrade", "snapshots.qcow2"]),
            ("bitmap.qcow2", ["bitmap", "--remove", "bitmap.qcow2", "changes"]),
        ]
        for name, *commands in ways:
            with self.subTest(image=name):
                self.copy(name)
                for command in commands:
                    subprocess.run(["qemu-img", *command], cwd=self.dir, check=True, capture_output=True)
                done = run("--file", f"{name}::\\QOR.EXE", "--set", "com-port=2", cwd=self.dir)
                self.assertEqual(done.returncode, 0, done.stderr)
                images.qemu_img("check", os.path.join(self.dir, name))

    def test_a_backing_chain_that_comes_back_by_another_name_is_a_loop(self):
        vm = os.path.join(self.dir, "vm")
        os.mkdir(vm)
        for name in ("a.qcow2", "b.qcow2"):
            images.qemu_img("create", "-f", "qcow2", os.path.join(vm, name), "1440K")
        os.link(os.path.join(vm, "b.qcow2"), os.path.join(vm, "hard-b.qcow2"))
        os.symlink("a.qcow2", os.path.join(vm, "link-a.qcow2"))
        absolute = os.path.join(vm, "a.qcow2")
        cases = [
            # a.qcow2's backing file, b.qcow2's ("": none), the words
            ("a.qcow2", "", "vm/a.qcow2 names itself"),
            ("./a.qcow2", "", "vm/a.qcow2 names itself (as vm/./a.qcow2)"),
            ("../vm/a.qcow2", "", "vm/a.qcow2 names itself (as vm/../vm/a.qcow2)"),
            (absolute, "", f"vm/a.qcow2 names itself (as {absolute})"),
            ("link-a.qcow2", "", "vm/a.qcow2 names itself (as vm/link-a.qcow2)"),
            ("hard-b.qcow2", absolute, f"vm/hard-b.qcow2 names {absolute}, which is vm/a.qcow2"),
        ]
        for a_backing, b_backing, words in cases:
            with self.subTest(backing=a_backing):
                for image, backing in (("a.qcow2", a_backing), ("b.qcow2", b_backing)):
                    images.qemu_img("rebase", "-u", "-b", backing, *(["-F", "qcow2"] if backing else []),
                                    os.path.join(vm, image))
                before = files_in(self.dir)
                done = run("--file", "vm/a.qcow2::\\QOR.EXE", "--set", "com-port=2", cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr),
                                 (1, f"qor-setup: vm/a.qcow2: its backing chain loops: {words}\n"))
                self.assertEqual(files_in(self.dir), before)

    def test_a_backing_chain_that_loops_is_named(self):
        for name in ("a.qcow2", "b.qcow2"):
            images.qemu_img("create", "-f", "qcow2", os.path.join(self.dir, name), "1440K")
        for image, backing in (("a.qcow2", "b.qcow2"), ("b.qcow2", "a.qcow2")):
            images.qemu_img("rebase", "-u", "-b", backing, "-F", "qcow2", os.path.join(self.dir, image))
        done = run("--file", "a.qcow2", "--show", cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr),
                         (1, "qor-setup: a.qcow2: its backing chain loops: b.qcow2 names a.qcow2\n"))


class RefusesClustersAnotherTableMaps(Qcow2Test):
    """COPIED marks and reference counts only claim that a cluster is the
    disk's alone: on a damaged image another file's L2 entry, or a
    snapshot's, can map the driver's cluster too, and a write there would
    change that as well. Nothing is written; the way out the refusal names,
    and the one the next run names, lead to a save."""

    def damage(self, image, how):
        """Damages the copy of comm.qcow2 at `image`; returns what then
        shares the cluster of the driver's block, and the way out once the
        tables are repaired."""
        raw = os.path.join(work, "comm.img")
        fat = images.Fat(raw, 0)

        def cluster_offset(name, index):
            entry = images.entry_offset(raw, 0, FLOPPY, name)
            chain = fat.chain(images.DirEntry.FIRST_CLUSTER_LOW.get(read_bytes(raw), entry))
            return fat.cluster_offset(chain[index])

        block = cluster_offset("QOR.EXE", test_images.BLOCK_AT // fat.cluster_size)
        if how == "another file's entry":
            other = cluster_offset("SERVICES.TXT", 1)
            qcow2 = images.Qcow2(image)
            qcow2.set_l2_entry(other, qcow2.host_cluster(block))
            return (f"the disk's cluster at offset {other}",
                    "which a write would change as well: qemu-img convert -O qcow2 comm.qcow2 NEW.qcow2 makes a "
                    "copy that gives each a cluster of its own", ["convert", "-O", "qcow2", "comm.qcow2", "NEW.qcow2"])
        images.qemu_img("snapshot", "-c", "installed", image)
        images.Qcow2(image).mark_copied()
        return ('the internal snapshot "installed"',
                "which a write would change as well (qemu-img snapshot -l comm.qcow2 lists them; qemu-img snapshot "
                "-d NAME comm.qcow2 deletes one)", ["snapshot", "-d", "installed", "comm.qcow2"])

    def test_a_cluster_another_table_maps_is_not_written(self):
        for how in ("another file's entry", "a snapshot's tables"):
            for options in ([], ["--check"]):
                with self.subTest(damage=how, options=options):
                    image = self.copy("comm.qcow2")
                    sharer, _, _ = self.damage(image, how)
                    self.assertEqual(subprocess.run(["qemu-img", "check", image], capture_output=True).returncode, 2)
                    before = files_in(self.dir)
                    done = run("--file", "comm.qcow2::\\COMM\\QOR.EXE", *options, "--set", "com-port=2",
                               cwd=self.dir)
                    self.assertEqual((done.returncode, done.stderr),
                                     (1, f"qor-setup: comm.qcow2: its cluster there is shared with {sharer}, though "
                                         "its qcow2 tables mark it as its alone: qemu-img check -r all comm.qcow2 "
                                         "repairs them; nothing was written\n"))
                    self.assertEqual(files_in(self.dir), before)

    def test_the_ways_out_lead_to_a_save(self):
        for how in ("another file's entry", "a snapshot's tables"):
            with self.subTest(damage=how):
                image = self.copy("comm.qcow2")
                sharer, why, command = self.damage(image, how)
                images.qemu_img("check", "-r", "all", image)
                before = files_in(self.dir)
                done = run("--file", "comm.qcow2::\\COMM\\QOR.EXE", "--set", "com-port=2", cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr),
                                 (1, f"qor-setup: comm.qcow2: its cluster there is shared with {sharer}, {why}; "
                                     "nothing was written\n"))
                self.assertEqual(files_in(self.dir), before)
                subprocess.run(["qemu-img", *command], cwd=self.dir, check=True, capture_output=True)
                saved = command[-1]
                done = run("--file", f"{saved}::\\COMM\\QOR.EXE", "--set", "com-port=2", cwd=self.dir)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("No errors were found on the image.",
                              images.qemu_img("check", os.path.join(self.dir, saved)).stdout)
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))


class RefusesAnImageQemuHolds(HoldsFiles, Qcow2Test):
    """QEMU holds an image with shared record locks on bytes of its own
    choosing; the load, the check and the save must each meet them."""

    HOLDERS = [
        ("qemu-io", lambda image: ["qemu-io", "-f", "qcow2", "-c", "sleep 60000", image]),
        ("qemu-nbd", lambda image: ["qemu-nbd", "-f", "qcow2", "-k", os.path.abspath(image + ".sock"), image]),
    ]

    @unittest.skipIf(bool(LAUNCHER), "QEMU's locks are shared record locks, which a Windows program does not meet")
    def test_the_load_and_the_check_refuse_an_image_qemu_holds(self):
        for holder, command in self.HOLDERS:
            with self.subTest(holder=holder):
                if not shutil.which(holder):
                    self.skipTest(f"needs {holder}")
                image = self.copy("floppy.qcow2")
                before = read_bytes(image)
                held = self.hold("floppy.qcow2", command(image))
                for options in ([], ["--check"]):
                    done = run("--file", "floppy.qcow2::\\QOR.EXE", *options, "--set", "com-port=2", cwd=self.dir)
                    self.assertEqual((done.returncode, done.stderr), (1, f"qor-setup: floppy.qcow2: {IN_USE}\n"))
                held.kill()
                held.wait()
                self.assertEqual(read_bytes(image), before)

    @unittest.skipUnless(shutil.which("qemu-io"), "needs qemu-io")
    def test_the_save_refuses_an_image_qemu_took_after_the_load(self):
        image = self.copy("floppy.qcow2")
        before = read_bytes(image)
        with Session(self.dir, ["--file", "floppy.qcow2::\\QOR.EXE"]) as s:
            s.wait_for("Quit and save settings", timeout=30)
            self.hold("floppy.qcow2", ["qemu-io", "-f", "qcow2", "-c", "sleep 60000", "floppy.qcow2"])
            s.save_next_com_port()
            self.assertEqual(s.exit_code(timeout=30), 1)
            self.assertIn("floppy.qcow2: is locked by another program; nothing was written", s.stderr())
        self.assertEqual(read_bytes(image), before)


if __name__ == "__main__":
    unittest.main()
