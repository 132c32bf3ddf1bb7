"""The driver file inside emulators' disk images, built with the real tools:
each save is proved with mtools, fsck.fat, qemu-img and a byte-for-byte
comparison of the whole image with its copy from before."""

import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import images
from harness import (LAUNCHER, SETUP_BIN, Session, completed_in_bash, completed_in_zsh, make_driver, read_bytes,
                     setup_command, terminal_contract)
from images import MIB, SECTOR

DRIVER_SIZE, BLOCK_AT = 9000, 8100  # the block runs from 8100 to 8340: across the piece that starts at 8192
PIECE = 8192
CHANGES = ["--set", "com-port=2", "--set", "dsz-log-file=C:\\DSZ.LOG"]  # bytes on both sides of 8192
COM_PORT = 38

# hd.img: C: FAT16, an extended partition with the logical drives D: and E:
# (FAT12), then a primary FAT16 partition, which DOS names after them: F:.
HD_TABLE = ("start=2048, size=8192, type=6\n"
            "start=10240, size=8192, type=5\n"
            "start=12288, size=2048, type=1\n"
            "start=16384, size=2048, type=1\n"
            "start=20480, size=6144, type=6\n")
HD_VOLUMES = {"C:": (2048, 8192, 16), "D:": (12288, 2048, 12), "E:": (16384, 2048, 12), "F:": (20480, 6144, 16)}
# fat32.img: C: FAT32 (LBA type), an LBA extended partition holding D: FAT16.
FAT32_TABLE = ("start=2048, size=81920, type=c\n"
               "start=83968, size=10240, type=f\n"
               "start=86016, size=8192, type=6\n")
FAT32_VOLUMES = {"C:": (2048, 81920, 32), "D:": (86016, 8192, 16)}
# two-drives.img: C: a FAT32 volume with too few clusters to be one, D: FAT16.
TWO_DRIVES_TABLE = ("start=2048, size=65536, type=c\n"
                    "start=67584, size=16384, type=6\n")
TWO_DRIVES_VOLUMES = {"C:": (2048, 65536, 32), "D:": (67584, 16384, 16)}
SERVICES = b"ftp 21/tcp\r\n" * 300  # another file, a few clusters long

work = None
driver = b""


def volume_at(volumes, letter):
    start, size, _ = volumes[letter]
    return start * SECTOR, size * SECTOR


def build_images(folder):
    """Every image the tests copy from; each volume once, with mkfs.fat."""
    global driver
    driver = make_driver(os.path.join(folder, "QOR.EXE"), size=DRIVER_SIZE, block_at=BLOCK_AT)

    def path(name):
        return os.path.join(folder, name)

    images.blank(path("floppy.img"), 1440 * 1024)
    images.make_volume(path("floppy.img"), 12, 1440 * 1024)
    images.place_driver(path("floppy.img"), 0, "", driver)
    images.blank(path("empty.img"), 720 * 1024)
    images.make_volume(path("empty.img"), 12, 720 * 1024)

    images.partition(path("hd.img"), 14 * MIB, HD_TABLE)
    for start, size, fat in HD_VOLUMES.values():
        images.make_volume(path("hd.img"), fat, size * SECTOR, start * SECTOR)
    # C:'s piece at 8192 starts at 4 MiB: a dynamic VHD's block boundary.
    images.place_driver(path("hd.img"), 2048 * SECTOR, "COMM", driver, boundary=(PIECE, 4 * MIB))
    images.place_driver(path("hd.img"), 16384 * SECTOR, "NODE2", driver)
    images.convert(path("hd.img"), path("hd-fixed.vhd"), "vpc", "-o", "subformat=fixed")
    images.convert(path("hd.img"), path("hd-dynamic.vhd"), "vpc")

    images.partition(path("fat32.img"), 48 * MIB, FAT32_TABLE)
    for start, size, fat in FAT32_VOLUMES.values():
        images.make_volume(path("fat32.img"), fat, size * SECTOR, start * SECTOR)
    images.place_driver(path("fat32.img"), 2048 * SECTOR, "", driver)
    images.place_driver(path("fat32.img"), 86016 * SECTOR, "Long Folder Name", driver)

    comm_floppy(path("comm.img"), ("COMM/QOR.EXE", driver), ("COMM/SERVICES.TXT", SERVICES))
    # FOO.BIN, long name QOR.EXE, before the real QOR.EXE: Windows shows two QOR.EXE.
    comm_floppy(path("shadow.img"), ("COMM/FOO.BIN", SERVICES), ("COMM/QOR.EXE", driver))
    fat = images.Fat(path("shadow.img"), 0)
    images.add_long_name(path("shadow.img"), fat, images.entry_offset(path("shadow.img"), 0, 1440 * 1024, "FOO.BIN"),
                         "QOR.EXE")
    # Two entries of one 8.3 name in one folder.
    comm_floppy(path("twice.img"), ("COMM/QOR.EXE", driver), ("COMM/QOR2.EXE", driver))
    images.patch_field(path("twice.img"), images.entry_offset(path("twice.img"), 0, 1440 * 1024, "QOR2.EXE"),
                       images.DirEntry.NAME, b"QOR     EXE")

    images.partition(path("two-drives.img"), 42 * MIB, TWO_DRIVES_TABLE)
    for start, size, fat in TWO_DRIVES_VOLUMES.values():
        images.make_volume(path("two-drives.img"), fat, size * SECTOR, start * SECTOR)
    images.place_driver(path("two-drives.img"), 67584 * SECTOR, "", driver)

    images.convert(path("floppy.img"), path("floppy.qcow2"), "qcow2")
    images.convert(path("floppy.img"), path("floppy.vdi"), "vdi")
    images.convert(path("floppy.img"), path("floppy.vmdk"), "vmdk")
    images.convert(path("floppy.img"), path("floppy.vhdx"), "vhdx")
    images.differencing_vhd(path("hd-dynamic.vhd"), path("differencing.vhd"))
    images.blank(path("gpt.img"), 4 * MIB)
    subprocess.run([images.tool("sfdisk"), "-q", path("gpt.img")], input="label: gpt\nstart=2048, type=L\n",
                   text=True, check=True, capture_output=True)


def comm_floppy(image, *files):
    """A 1.44 MB floppy with \\COMM and these (path, bytes) copied in, in order."""
    images.blank(image, 1440 * 1024)
    images.make_volume(image, 12, 1440 * 1024)
    images.run("mmd", "-i", image, "::COMM")
    for dos_path, data in files:
        scratch = image + ".file"
        with open(scratch, "wb") as f:
            f.write(data)
        images.run("mcopy", "-i", image, scratch, "::" + dos_path)
        os.remove(scratch)


def setUpModule():
    global work
    if images.missing_tools() or not SETUP_BIN:
        return
    work = tempfile.mkdtemp(prefix="setup-images-")
    build_images(work)


def tearDownModule():
    if work:
        shutil.rmtree(work, ignore_errors=True)


def run(*args, cwd=None):
    return subprocess.run(setup_command(*args), cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)


def expected_driver(folder, *changes):
    """The sample driver as the same changes leave it on the host."""
    host = os.path.join(folder, "expected.exe")
    with open(host, "wb") as f:
        f.write(driver)
    subprocess.run(setup_command("--file", "expected.exe", *changes), cwd=folder, check=True, capture_output=True)
    return read_bytes(host)


def entry_bytes(raw, start, size, name):
    """The offsets in the raw image of the directory entry's attribute, write
    time and write date, for the one live entry of the 8.3 `name` on the volume."""
    at = images.entry_offset(raw, start, size, name)
    entry = images.DirEntry
    return {at + i for field in (entry.ATTRIBUTES, entry.WRITE_TIME, entry.WRITE_DATE)
            for i in range(field.offset, field.end)}


def file_offsets(raw, start, dos_path):
    """Image offset of each byte of the file, from mtools' own map of its chain."""
    fat = images.Fat(raw, start)
    shown = subprocess.run(["mshowfat", "-i", images.volume(raw, start), "::" + dos_path.replace("\\", "/")],
                           capture_output=True, text=True, env=images.MTOOLS_ENV, check=True).stdout
    clusters = []
    for run_ in shown.split("<")[1:]:
        first, _, last = run_.split(">")[0].partition("-")
        clusters += range(int(first), int(last or first) + 1)
    return [fat.cluster_offset(c) + i for c in clusters for i in range(fat.cluster_size)]


def dynamic_vhd_offset(vhd):
    """The map from a virtual disk offset to the VHD file's offset, as qemu-img sees it."""
    extents = json.loads(images.qemu_img("map", "-f", "vpc", "--output=json", vhd).stdout)

    def offset(virtual):
        e = next(e for e in extents if e["start"] <= virtual < e["start"] + e["length"])
        return e["offset"] + virtual - e["start"]
    return offset


@unittest.skipIf(images.missing_tools(), f"needs {', '.join(images.missing_tools())}")
class ImageTest(unittest.TestCase):
    def setUp(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        self.dir = tempfile.mkdtemp(prefix="setup-image-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy(self, name):
        path = os.path.join(self.dir, name)
        shutil.copyfile(os.path.join(work, name), path)
        return path

    def refused(self, given, *options, code=1):
        """Runs --set (after `options`) on `given` in the scratch folder; returns the reason."""
        done = run("--file", given, *options, "--set", "com-port=2", cwd=self.dir)
        self.assertEqual(done.returncode, code, done.stderr)
        return done.stderr.splitlines()[-1]

    def assert_refused_unchanged(self, image, given, why, *options):
        """--set on `given` is refused for `why`, and cmp finds the whole image as it was."""
        before = image + ".before"
        shutil.copyfile(image, before)
        self.assertEqual(self.refused(given, *options), why)
        self.assertEqual(images.changed_bytes(before, image), [])

    def as_raw(self, image, vhd):
        """The raw disk an image holds (itself for a raw image)."""
        if not vhd:
            return image
        raw = image + ".raw"
        images.qemu_img("convert", "-f", "vpc", "-O", "raw", image, raw)
        return raw

    def assert_only_block_and_entry_changed(self, image, before, volumes, letter, dos_path, expected):
        """The file reads as `expected`, its volume checks clean, and the image
        differs from `before` only in the file's changed bytes and its entry's
        date, time and attribute."""
        vhd = image.endswith(".vhd")
        raw, raw_before = self.as_raw(image, vhd), self.as_raw(before, vhd)
        start, size = volume_at(volumes, letter) if volumes else (0, os.path.getsize(raw))
        self.assertEqual(images.mtype(raw, start, dos_path), expected)
        self.assertEqual(images.fsck(raw, start, size), (0, ""))
        offsets = file_offsets(raw, start, dos_path)
        allowed = {offsets[i] for i, (a, b) in enumerate(zip(driver, expected)) if a != b}
        allowed |= entry_bytes(raw, start, size, dos_path.replace("/", "\\").rsplit("\\", 1)[-1].upper())
        self.assertTrue(images.changed_bytes(raw_before, raw))
        self.assertLessEqual(set(images.changed_bytes(raw_before, raw)), allowed)
        if vhd:
            images.qemu_img("info", image)  # qemu-img check does not check VHDs; its reader must still take it
            to_file = dynamic_vhd_offset(image) if "dynamic" in image else (lambda v: v)
            self.assertLessEqual(set(images.changed_bytes(before, image)), {to_file(v) for v in allowed})


class SavesInsideImages(ImageTest):
    CASES = [
        # image, the path as given, its volumes, drive, path for mtools
        ("floppy.img", "/qor.exe", None, None, "QOR.EXE"),
        ("floppy.img", "A:\\QOR.EXE", None, None, "QOR.EXE"),
        ("hd.img", "C:\\COMM\\QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("hd.img", "\\comm\\qor.exe", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("hd.img", "e:/node2/Qor.Exe", HD_VOLUMES, "E:", "NODE2/QOR.EXE"),
        ("hd-fixed.vhd", "/COMM/QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("hd-dynamic.vhd", "C:\\COMM\\QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("fat32.img", "C:\\QOR.EXE", FAT32_VOLUMES, "C:", "QOR.EXE"),
        ("fat32.img", "D:\\Long Folder Name\\qor.exe", FAT32_VOLUMES, "D:", "LONGFO~1/QOR.EXE"),
    ]

    def test_the_command_line_writes_only_the_block_and_the_entry(self):
        expected = expected_driver(self.dir, *CHANGES)
        for name, inner, volumes, letter, dos_path in self.CASES:
            with self.subTest(image=name, path=inner):
                image = self.copy(name)
                before = image + ".before"
                shutil.copyfile(image, before)
                done = run("--file", f"{name}::{inner}", *CHANGES, cwd=self.dir)
                self.assertEqual(done.stderr, f"Updating {inner} in {name} with new configuration... OK\n")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(os.path.getsize(image), os.path.getsize(before))
                self.assert_only_block_and_entry_changed(image, before, volumes, letter, dos_path, expected)
                shown = run("--file", f"{name}::{inner}", "--get", "com-port", "dsz-log-file", cwd=self.dir)
                self.assertEqual(shown.stdout, "2\nC:\\DSZ.LOG\n")

    def test_the_full_screen_program_saves_inside_an_image(self):
        expected = driver[:BLOCK_AT + COM_PORT] + b"\x02" + driver[BLOCK_AT + COM_PORT + 1:]
        for name, inner, volumes, letter, dos_path in [self.CASES[6], self.CASES[8]]:
            with self.subTest(image=name, path=inner):
                image = self.copy(name)
                before = image + ".before"
                shutil.copyfile(image, before)
                with Session(self.dir, ["--file", f"{name}::{inner}"]) as s:
                    s.save_next_com_port()
                    self.assertEqual(s.exit_code(timeout=30), 0)
                    self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")
                self.assert_only_block_and_entry_changed(image, before, volumes, letter, dos_path, expected)


class FindsTheDriver(ImageTest):
    def test_an_image_without_a_path_is_searched(self):
        cases = [
            ("floppy.img", 0, ""),
            ("hd.img", 1, "qor-setup: hd.img: two files are named QOR.EXE: C:\\COMM\\QOR.EXE, E:\\NODE2\\QOR.EXE "
                          "(name one with --file IMAGE::PATH)\n"),
            ("empty.img", 1, "qor-setup: empty.img: no QOR.EXE on A: (name one with --file IMAGE::PATH)\n"),
            # each by the 8.3 path that reaches it, the long names beside it
            ("fat32.img", 1, "qor-setup: fat32.img: two files are named QOR.EXE: C:\\QOR.EXE, D:\\LONGFO~1\\QOR.EXE "
                             "(D:\\Long Folder Name\\QOR.EXE) (name one with --file IMAGE::PATH)\n"),
        ]
        for name, code, why in cases:
            with self.subTest(image=name):
                self.copy(name)
                before = read_bytes(os.path.join(self.dir, name))
                done = run("--file", name, "--show", cwd=self.dir)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(done.stderr, why)
                self.assertEqual(read_bytes(os.path.join(self.dir, name)), before)

    def test_the_one_found_is_named_in_the_progress_lines(self):
        self.copy("floppy.img")
        done = run("--file", "floppy.img", "--set", "com-port=3", cwd=self.dir)
        self.assertEqual(done.stderr, "Updating A:\\QOR.EXE in floppy.img with new configuration... OK\n")
        self.assertEqual(images.mtype(os.path.join(self.dir, "floppy.img"), 0, "QOR.EXE"),
                         expected_driver(self.dir, "--set", "com-port=3"))

    def test_a_driver_file_is_still_a_driver_file(self):
        host = os.path.join(self.dir, "qor.img")  # a driver, whatever its name says
        with open(host, "wb") as f:
            f.write(driver)
        done = run("--file", "qor.img", *CHANGES, cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr), (0, "Updating qor.img with new configuration... OK\n"))
        self.assertEqual(read_bytes(host), expected_driver(self.dir, *CHANGES))


class ListsTheDrivers(ImageTest):
    def test_list_prints_each_file_the_search_finds_a_line(self):
        with open(os.path.join(self.dir, "QOR.EXE"), "wb") as f:
            f.write(driver)
        cases = [
            ("floppy.img", 0, "A:\\QOR.EXE\n", ""),
            ("hd.img", 0, "C:\\COMM\\QOR.EXE\nE:\\NODE2\\QOR.EXE\n", ""),
            ("fat32.img", 0, "C:\\QOR.EXE\nD:\\LONGFO~1\\QOR.EXE (D:\\Long Folder Name\\QOR.EXE)\n", ""),
            ("empty.img", 1, "", "qor-setup: empty.img: no QOR.EXE on A:\n"),
            ("QOR.EXE", 1, "", "qor-setup: QOR.EXE: it is not a disk image\n"),
            ("gone.img", 1, "", "qor-setup: gone.img: no such file\n"),
        ]
        for name, code, out, err in cases:
            with self.subTest(image=name):
                if name.endswith(".img") and os.path.exists(os.path.join(work, name)):
                    self.copy(name)
                done = run("--file", name, "--list", cwd=self.dir)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (code, out, err))

    @terminal_contract("the shells run the program they complete for, and the Windows build is not one")
    def test_the_shells_complete_the_dos_paths_in_an_image(self):
        shutil.copyfile(self.copy("fat32.img"), os.path.join(self.dir, "my disk.img"))
        # typed in any case and with either slash; quoted, or after --file=
        lines = ["qor-setup --file fat32.img::d", "qor-setup -f 'my disk.img::c:\\q", "qor-setup --file=fat32.img::D:/long"]
        completed = ["COMPLETED: --file fat32.img::D:/LONGFO~1/QOR.EXE", "COMPLETED: -f my disk.img::C:/QOR.EXE",
                     "COMPLETED: --file=fat32.img::D:/LONGFO~1/QOR.EXE"]
        self.assertEqual(completed_in_bash(lines, cwd=self.dir), completed)
        if shutil.which("zsh"):
            self.assertEqual(completed_in_zsh(lines, cwd=self.dir), completed)


class RefusesWhatItCannotTake(ImageTest):
    def test_formats_it_does_not_read_name_the_conversion(self):
        formats = {"floppy.qcow2": "qcow2", "floppy.vdi": "vdi", "floppy.vmdk": "vmdk", "floppy.vhdx": "vhdx",
                   "differencing.vhd": "vpc"}
        for name, format in formats.items():
            raw = f"{os.path.splitext(name)[0]}-raw.img"
            for given in [name, f"{name}::\\QOR.EXE"]:
                with self.subTest(given=given):
                    before = read_bytes(self.copy(name))
                    why = self.refused(given)
                    self.assertTrue(why.startswith(f"qor-setup: {name}: "), why)
                    self.assertTrue(why.endswith(f": make a raw copy with qemu-img convert -O raw {name} {raw}, "
                                                 f"edit that, then convert it back with "
                                                 f"qemu-img convert -O {format} {raw} {name}"), why)
                    self.assertEqual(read_bytes(os.path.join(self.dir, name)), before)

    def test_a_gpt_disk_is_named(self):
        before = read_bytes(self.copy("gpt.img"))
        for given in ["gpt.img", "gpt.img::C:\\QOR.EXE"]:
            with self.subTest(given=given):
                self.assertEqual(self.refused(given),
                                 "qor-setup: gpt.img: a GPT disk: only disks with an MBR partition table are read")
        self.assertEqual(read_bytes(os.path.join(self.dir, "gpt.img")), before)

    def test_paths_that_lead_nowhere_are_named(self):
        cases = [
            ("hd.img::C:\\COMM\\NOPE.EXE", "qor-setup: hd.img: C:\\COMM\\NOPE.EXE: no such file"),
            ("hd.img::G:\\QOR.EXE", "qor-setup: hd.img: no drive G:"),
            ("hd.img::D:\\QOR.EXE", "qor-setup: hd.img: D:\\QOR.EXE: no such file"),
            # the primary partition after the extended one comes after its logical drives
            ("hd.img::f:\\QOR.EXE", "qor-setup: hd.img: F:\\QOR.EXE: no such file"),
            ("floppy.img::C:\\QOR.EXE", "qor-setup: floppy.img: no drive C:"),
        ]
        for given, why in cases:
            with self.subTest(given=given):
                before = read_bytes(self.copy("hd.img")), read_bytes(self.copy("floppy.img"))
                self.assertEqual(self.refused(given), why)
                self.assertEqual((read_bytes(os.path.join(self.dir, "hd.img")),
                                  read_bytes(os.path.join(self.dir, "floppy.img"))), before)

    def test_a_chain_that_loops_is_named_and_nothing_is_written(self):
        image = self.copy("floppy.img")
        fat = images.Fat(image, 0)
        clusters = file_offsets(image, 0, "QOR.EXE")[::fat.cluster_size]
        fifth = (clusters[4] - fat.data_start) // fat.cluster_size + 2
        first = (clusters[0] - fat.data_start) // fat.cluster_size + 2
        with open(image, "r+b") as f:  # the fifth piece points back at the first
            f.seek(fat.fat_start + fifth * 3 // 2)
            pair = int.from_bytes(f.read(2), "little")
            pair = (pair & 0xF) | (first << 4) if fifth & 1 else (pair & 0xF000) | first
            f.seek(fat.fat_start + fifth * 3 // 2)
            f.write(pair.to_bytes(2, "little"))
        before = read_bytes(image)
        self.assertEqual(self.refused("floppy.img::\\QOR.EXE"),
                         "qor-setup: floppy.img: A:\\QOR.EXE: its cluster chain is damaged (it loops)")
        self.assertEqual(read_bytes(image), before)

    def test_an_image_another_program_holds_is_in_use(self):
        image = self.copy("hd.img")
        before = read_bytes(image)
        locks = [("record lock", lambda f: fcntl.lockf(f, fcntl.LOCK_EX, 0, 0))]
        if not LAUNCHER:  # wine keeps a Windows program's locks as record locks, and sees only those
            locks.append(("flock", lambda f: fcntl.flock(f, fcntl.LOCK_EX)))
        for how, lock in locks:
            with self.subTest(lock=how), open(image, "r+b") as held:
                lock(held)
                self.assertEqual(self.refused("hd.img::C:\\COMM\\QOR.EXE"),
                                 "qor-setup: hd.img: is in use by another program (is an emulator running it?)")
        self.assertEqual(read_bytes(image), before)

    @unittest.skipUnless(shutil.which("qemu-nbd"), "needs qemu-nbd")
    def test_an_image_an_emulator_serves_is_in_use(self):
        image = self.copy("hd.img")
        before = read_bytes(image)
        socket = os.path.join(self.dir, "nbd.sock")
        served = subprocess.Popen(["qemu-nbd", "-f", "raw", "-k", socket, image], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(socket):
                    break
                subprocess.run(["sleep", "0.02"])
            # QEMU's locks are shared record locks: a Windows program under
            # wine meets them only when it takes its own lock for the save.
            expected = ("qor-setup: hd.img: is locked by another program; nothing was written" if LAUNCHER else
                        "qor-setup: hd.img: is in use by another program (is an emulator running it?)")
            self.assertEqual(self.refused("hd.img::C:\\COMM\\QOR.EXE"), expected)
        finally:
            served.terminate()
            served.wait()
        self.assertEqual(read_bytes(image), before)


class RefusesClustersAnotherFileClaims(ImageTest):
    """On a damaged volume another file can claim the driver's clusters: a
    write there would change that file as well, so nothing is written."""

    def test_a_file_whose_clusters_another_file_shares_is_not_written(self):
        floppy = 1440 * 1024
        shares = ("qor-setup: comm.img: A:\\COMM\\QOR.EXE: shares its clusters with another file "
                  "(run a disk check on the image first); nothing was written")

        def chain_of(image, name):
            fat = images.Fat(image, 0)
            entry = images.entry_offset(image, 0, floppy, name)
            return fat, entry, fat.chain(images.DirEntry.FIRST_CLUSTER_LOW.get(read_bytes(image), entry))

        def damage(image, how):
            fat, services_entry, services = chain_of(image, "SERVICES.TXT")
            _, _, qor = chain_of(image, "QOR.EXE")
            block_cluster = qor[BLOCK_AT // fat.cluster_size]
            if how == "entry at the block's cluster":
                images.set_first_cluster(image, services_entry, block_cluster)
            elif how == "entry at the file's first cluster":  # its chain runs on through the block
                images.set_first_cluster(image, services_entry, qor[0])
            else:  # and its size grown to its chain's, as a repair that kept both would leave it
                fat.set_entry(services[-1], block_cluster)
                tail = len(qor) - BLOCK_AT // fat.cluster_size
                images.patch_field(image, services_entry, images.DirEntry.FILE_SIZE,
                                   (len(services) + tail) * fat.cluster_size)

        for how in ["entry at the block's cluster", "entry at the file's first cluster",
                    "chain spliced into the block's cluster"]:
            for options in [(), ("--check",)]:
                with self.subTest(damage=how, options=options):
                    image = self.copy("comm.img")
                    damage(image, how)
                    self.assertIn("share clusters", images.fsck(image, 0, floppy)[1])
                    self.assert_refused_unchanged(image, "comm.img::A:\\COMM\\QOR.EXE", shares, *options)

    def test_a_dynamic_vhd_that_gives_two_blocks_one_place_is_not_written(self):
        image = self.copy("hd-dynamic.vhd")
        data = read_bytes(image)
        header = images.VhdFooter.DATA_OFFSET.get(data, len(data) - images.VhdFooter.SIZE)
        table = images.VhdHeader.TABLE_OFFSET.get(data, header)
        entries = images.VhdHeader.MAX_TABLE_ENTRIES.get(data, header)
        bat = [images.VhdTable.entry(block).get(data, table) for block in range(entries)]
        block = 4 * MIB // images.VHD_BLOCK  # where the block's second piece lies
        unused = max(i for i, sector in enumerate(bat) if sector == images.VhdTable.UNALLOCATED)
        images.patch_field(image, table, images.VhdTable.entry(unused), bat[block])
        self.assert_refused_unchanged(image, "hd-dynamic.vhd::C:\\COMM\\QOR.EXE",
                                      f"qor-setup: hd-dynamic.vhd: its VHD block table gives blocks {block} and "
                                      f"{unused} one place in the file; nothing was written")


class NamesReachOneFile(ImageTest):
    def test_an_8_3_name_wins_over_a_long_name(self):
        image = self.copy("shadow.img")
        self.assertEqual(images.fsck(image, 0, 1440 * 1024), (0, ""))
        done = run("--file", "shadow.img::A:\\COMM\\QOR.EXE", "--set", "com-port=3", cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr),
                         (0, "Updating A:\\COMM\\QOR.EXE in shadow.img with new configuration... OK\n"))
        fat = images.Fat(image, 0)
        entry = images.entry_offset(image, 0, 1440 * 1024, "QOR.EXE")
        first = images.DirEntry.FIRST_CLUSTER_LOW.get(read_bytes(image), entry)
        self.assertEqual(fat.read_chain(first, len(driver)), expected_driver(self.dir, "--set", "com-port=3"))
        self.assertEqual(images.mtype(image, 0, "COMM/FOO.BIN"), SERVICES)
        # The search finds the file that path reaches, and only that one.
        shown = run("--file", "shadow.img", "--get", "com-port", cwd=self.dir)
        self.assertEqual((shown.returncode, shown.stdout, shown.stderr), (0, "3\n", ""))

    def test_a_name_two_entries_have_is_refused_naming_both(self):
        image = self.copy("twice.img")
        for given in ["twice.img::A:\\COMM\\QOR.EXE", "twice.img"]:
            with self.subTest(given=given):
                self.assert_refused_unchanged(image, given,
                                              "qor-setup: twice.img: A:\\COMM\\QOR.EXE: is ambiguous: entries 3 "
                                              "(QOR.EXE) and 4 (QOR.EXE) of A:\\COMM match it")


class SearchesEveryVolumeItCanRead(ImageTest):
    def test_folders_chained_into_one_tail_end_the_search_at_once(self):
        image = os.path.join(self.dir, "slow.img")
        names = images.shared_tail_fat32(image)
        self.assert_refused_unchanged(image, "slow.img",
                                      f"qor-setup: slow.img: no QOR.EXE found: A: could not be read: A:\\{names[1]}: "
                                      "its cluster chain is damaged (it runs into another folder's clusters)")

    def test_a_volume_that_cannot_be_read_leaves_the_others_searched(self):
        image = self.copy("two-drives.img")
        done = run("--file", "two-drives.img", "--set", "com-port=3", cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr),
                         (0, "Updating D:\\QOR.EXE in two-drives.img with new configuration... OK\n"))
        start, _ = volume_at(TWO_DRIVES_VOLUMES, "D:")
        self.assertEqual(images.mtype(image, start, "QOR.EXE"), expected_driver(self.dir, "--set", "com-port=3"))

    def test_with_no_driver_found_each_volume_not_read_is_named(self):
        c_start, _ = volume_at(TWO_DRIVES_VOLUMES, "C:")
        d_start, _ = volume_at(TWO_DRIVES_VOLUMES, "D:")
        for c_damage, reason in [(None, "a root folder of the wrong kind"),
                                 (bytes(SECTOR), "no jump to its boot code")]:
            with self.subTest(reason=reason):
                image = self.copy("two-drives.img")
                images.run("mdel", "-i", images.volume(image, d_start), "::QOR.EXE")
                if c_damage:
                    images.patch(image, c_start, c_damage)
                why = ("qor-setup: two-drives.img: no QOR.EXE on D: (name one with --file IMAGE::PATH); "
                       f"C: could not be read: its boot sector is damaged ({reason})")
                self.assert_refused_unchanged(image, "two-drives.img", why)


if __name__ == "__main__":
    unittest.main()
