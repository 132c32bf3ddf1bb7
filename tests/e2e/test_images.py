"""The driver file inside emulators' disk images, built with the real tools:
each save is proved with mtools, fsck.fat, qemu-img and a byte-for-byte
comparison of the whole image with its copy from before."""

import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import images
from harness import (LAUNCHER, SETUP_BIN, UNDER_TRACER, HoldsFiles, Session, completed_in_bash, completed_in_zsh,
                     make_driver, read_bytes, refused_on_screen, setup_command, terminal_contract)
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
# hd.img as each kind of VMDK that is written: the sparse one in one file,
# the others a descriptor with their extents beside it.
HD_VMDKS = {"hd.vmdk": "monolithicSparse", "hd-flat.vmdk": "monolithicFlat", "hd-2gb.vmdk": "twoGbMaxExtentFlat",
            "hd-2gb-sparse.vmdk": "twoGbMaxExtentSparse"}
# An seSparse VMDK's descriptor: qemu-img cannot make one.
SE_SPARSE = ('# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType="seSparse"\n\n'
             'RW 2880 SESPARSE "floppy-se-sesparse.vmdk"\n')

# Another program's lock on a whole file, of each kind the program meets:
# wine keeps a Windows program's locks as record locks, and sees only those.
WHOLE_FILE_LOCKS = [("record lock", lambda f: fcntl.lockf(f, fcntl.LOCK_EX, 0, 0))]
if not LAUNCHER:
    WHOLE_FILE_LOCKS.append(("flock", lambda f: fcntl.flock(f, fcntl.LOCK_EX)))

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
    images.convert(path("hd.img"), path("hd.vdi"), "vdi")
    images.convert(path("hd.img"), path("hd-static.vdi"), "vdi", "-o", "static=on")
    for name, subformat in HD_VMDKS.items():
        images.convert(path("hd.img"), path(name), "vmdk", "-o", f"subformat={subformat}")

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

    images.convert(path("floppy.img"), path("floppy.vdi"), "vdi")
    images.vdi_snapshot(path("floppy.vdi"), path("floppy-snapshot.vdi"))
    images.convert(path("floppy.img"), path("floppy.vmdk"), "vmdk")
    images.qemu_img("create", "-f", "vmdk", "-b", "floppy.vmdk", "-F", "vmdk", path("floppy-snapshot.vmdk"))
    images.convert(path("floppy.img"), path("floppy-stream.vmdk"), "vmdk", "-o", "subformat=streamOptimized")
    with open(path("floppy-se.vmdk"), "w") as f:
        f.write(SE_SPARSE)
    images.blank(path("floppy-se-sesparse.vmdk"), MIB)  # never read: the descriptor is refused
    images.convert(path("floppy.img"), path("floppy.vhdx"), "vhdx")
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


def assert_only_file_and_entry_changed(test, disk, disk_before, start, size, dos_path, expected):
    """On the raw `disk` the file reads as `expected`, its volume checks clean,
    and the disk differs from `disk_before` only in the file's changed bytes
    and its entry's date, time and attribute; returns the offsets that may
    change and those that did."""
    test.assertEqual(images.mtype(disk, start, dos_path), expected)
    test.assertEqual(images.fsck(disk, start, size), (0, ""))
    offsets = file_offsets(disk, start, dos_path)
    allowed = {offsets[i] for i, (a, b) in enumerate(zip(driver, expected)) if a != b}
    allowed |= entry_bytes(disk, start, size, dos_path.replace("/", "\\").rsplit("\\", 1)[-1].upper())
    changed = images.changed_bytes(disk_before, disk)
    test.assertTrue(changed)
    test.assertLessEqual(set(changed), allowed)
    return allowed, changed


def qemu_map(image, fmt):
    return json.loads(images.qemu_img("map", "-f", fmt, "--output=json", image).stdout)


def file_offset(image, fmt):
    """The map from a virtual disk offset to the offset in the file that
    holds it (the image, or its one extent), as qemu-img sees it."""
    extents = qemu_map(image, fmt)

    def offset(virtual):
        e = next(e for e in extents if e["start"] <= virtual < e["start"] + e["length"])
        return e["offset"] + virtual - e["start"]
    return offset


def cluster_chain_of(image, name):
    """comm.img's FAT, the entry of `name` and the clusters of its chain."""
    fat = images.Fat(image, 0)
    entry = images.entry_offset(image, 0, 1440 * 1024, name)
    return fat, entry, fat.chain(images.DirEntry.FIRST_CLUSTER_LOW.get(read_bytes(image), entry))


def share_clusters_with_the_driver(image, how):
    """Damages comm.img's volume so that SERVICES.TXT claims clusters of
    COMM\\QOR.EXE, among them the block's, in the way `how` names."""
    fat, services_entry, services = cluster_chain_of(image, "SERVICES.TXT")
    _, _, qor = cluster_chain_of(image, "QOR.EXE")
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


def dos_time(moment):
    """A moment as a directory entry holds it: (date, time), time in 2-second steps."""
    date = (moment.tm_year - 1980) << 9 | moment.tm_mon << 5 | moment.tm_mday
    return date, moment.tm_hour << 11 | moment.tm_min << 5 | moment.tm_sec // 2


def assert_each_failed_write_leaves_the_image(test, given, image, others=()):
    """A full disk at each write of the image in turn, until the save gets
    through: each failed save says the file was left as it was, and the
    image (the block, the entry's stamp, anything the format added) and the
    other files are, in length and bytes."""
    files = [image, *others]

    def kept():  # each file's length and bytes, short enough to show
        return {path: (os.path.getsize(path), hashlib.sha256(read_bytes(path)).hexdigest()) for path in files}

    before = kept()
    name = os.path.basename(image)
    for when in range(1, 40):
        command = ["strace", "-f", "-qq", "-o", os.devnull, "-P", image, "-e", "trace=pwrite64",
                   "-e", f"inject=pwrite64:error=ENOSPC:when={when}", SETUP_BIN, "--file", given, *CHANGES]
        done = subprocess.run(command, cwd=test.dir, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, env={**os.environ, **UNDER_TRACER})
        if done.returncode == 0:
            break
        with test.subTest(write=when):
            test.assertEqual((done.returncode, done.stderr),
                             (1, f"qor-setup: {name}: the disk is full; the file was left as it was\n"))
            test.assertEqual(kept(), before)
    test.assertGreater(when, 2, "the save met no write to fail")
    test.assertEqual(done.returncode, 0, "the save never got through")


@unittest.skipIf(images.missing_tools(), f"needs {', '.join(images.missing_tools())}")
class ImageTest(unittest.TestCase):
    def setUp(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        self.dir = tempfile.mkdtemp(prefix="setup-image-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def copy(self, name, into=None):
        """The image copied from the built ones, with its extents."""
        folder = into or self.dir
        os.makedirs(folder, exist_ok=True)
        for file in [name, *images.vmdk_extents(os.path.join(work, name))]:
            shutil.copyfile(os.path.join(work, file), os.path.join(folder, file))
        return os.path.join(folder, name)

    def kept(self, image):
        """A copy of the image as it is now (with its extents), in a folder of its own."""
        return self.copy(os.path.basename(image), os.path.join(self.dir, "before"))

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

    def as_raw(self, image, fmt):
        """The raw disk an image holds (itself for a raw image)."""
        return images.as_raw(image, fmt) if fmt else image

    def assert_only_block_and_entry_changed(self, image, before, volumes, letter, dos_path, expected):
        """The file reads as `expected`, its volume checks clean, and the image
        differs from `before` only in the file's changed bytes and its entry's
        date, time and attribute."""
        fmt = images.qemu_format(image)
        raw, raw_before = self.as_raw(image, fmt), self.as_raw(before, fmt)
        start, size = volume_at(volumes, letter) if volumes else (0, os.path.getsize(raw))
        allowed, changed = assert_only_file_and_entry_changed(self, raw, raw_before, start, size, dos_path, expected)
        if fmt:
            self.assert_written_in_place(image, before, fmt, allowed, min(changed))

    def assert_written_in_place(self, image, before, fmt, allowed, first_change):
        """qemu-img finds the image sound, allocated where it was, and first
        different from `before` in the sector of the first change; the file
        that holds the disk changed only where the allowed bytes lie."""
        if fmt != "vpc":  # qemu-img check does not check VHDs; its reader must still take it
            self.assertEqual(subprocess.run(["qemu-img", "check", "-f", fmt, image], capture_output=True).returncode, 0)
        self.assertEqual(qemu_map(image, fmt), qemu_map(before, fmt))
        compared = subprocess.run(["qemu-img", "compare", "-f", fmt, "-F", fmt, before, image], capture_output=True,
                                  text=True)
        self.assertEqual((compared.returncode, compared.stdout),
                         (1, f"Content mismatch at offset {first_change // SECTOR * SECTOR}!\n"))
        extents = images.vmdk_extents(image)
        held, held_before = image, before
        if extents:
            self.assertEqual(images.changed_bytes(before, image), [])  # the descriptor
            held = os.path.join(os.path.dirname(image), extents[0])
            held_before = os.path.join(os.path.dirname(before), extents[0])
        to_file = file_offset(image, fmt)
        self.assertLessEqual(set(images.changed_bytes(held_before, held)), {to_file(v) for v in allowed})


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
        ("hd.vdi", "C:\\COMM\\QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE"),
        ("hd-static.vdi", "e:/node2/Qor.Exe", HD_VOLUMES, "E:", "NODE2/QOR.EXE"),
        *[(name, "C:\\COMM\\QOR.EXE", HD_VOLUMES, "C:", "COMM/QOR.EXE") for name in HD_VMDKS],
    ]

    def test_the_command_line_writes_only_the_block_and_the_entry(self):
        expected = expected_driver(self.dir, *CHANGES)
        for name, inner, volumes, letter, dos_path in self.CASES:
            with self.subTest(image=name, path=inner):
                image = self.copy(name)
                before = self.kept(image)
                done = run("--file", f"{name}::{inner}", *CHANGES, cwd=self.dir)
                self.assertEqual(done.stderr, f"Updating {inner} in {name} with new configuration... OK\n")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(os.path.getsize(image), os.path.getsize(before))
                self.assert_only_block_and_entry_changed(image, before, volumes, letter, dos_path, expected)
                shown = run("--file", f"{name}::{inner}", "--get", "com-port", "dsz-log-file", cwd=self.dir)
                self.assertEqual(shown.stdout, "2\nC:\\DSZ.LOG\n")

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    @unittest.skipIf(bool(LAUNCHER), "strace would fail the launcher's calls, not the program's")
    def test_a_save_that_fails_at_any_write_leaves_the_entry_as_it_was_too(self):
        for name in ("hd.img", "hd-dynamic.vhd", "hd.vdi"):
            with self.subTest(image=name):
                assert_each_failed_write_leaves_the_image(self, f"{name}::C:\\COMM\\QOR.EXE", self.copy(name))

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    @unittest.skipIf(bool(LAUNCHER), "strace would fail the launcher's calls, not the program's")
    def test_a_write_that_loses_a_byte_of_the_block_or_the_entry_is_found_by_the_read_back(self):
        """Each write of the save in turn says it wrote a byte it did not;
        the save says OK only where the block and the entry's stamp read back
        as written."""
        image = self.copy("hd.img")
        before = read_bytes(image)
        start, size = volume_at(HD_VOLUMES, "C:")
        entry_at = images.entry_offset(image, start, size, "QOR.EXE")
        for when in range(1, 6):
            with self.subTest(write=when):
                shutil.copyfile(os.path.join(work, "hd.img"), image)
                command = ["strace", "-f", "-qq", "-o", os.devnull, "-P", image, "-e", "trace=pwrite64",
                           "-e", f"inject=pwrite64:retval=1:when={when}", SETUP_BIN, "--file",
                           "hd.img::C:\\COMM\\QOR.EXE", "--set", "com-port=2"]
                started = dos_time(time.localtime())
                done = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, timeout=60, env={**os.environ, **UNDER_TRACER})
                ended = dos_time(time.localtime())
                if done.returncode != 0:
                    self.assertEqual(done.returncode, 1)
                    self.assertRegex(done.stderr, r"^qor-setup: hd\.img: .*; the file was left as it was\n$")
                    self.assertEqual(read_bytes(image), before)
                    continue
                now = read_bytes(image)
                stamp = images.DirEntry.WRITE_DATE.get(now, entry_at), images.DirEntry.WRITE_TIME.get(now, entry_at)
                self.assertEqual(images.DirEntry.ATTRIBUTES.get(now, entry_at) & 0x20, 0x20)
                self.assertTrue(started <= stamp <= ended, f"the entry's date and time {stamp} are not the save's")
                self.assertEqual(run("--file", "hd.img::C:\\COMM\\QOR.EXE", "--get", "com-port",
                                     cwd=self.dir).stdout, "2\n")

    def test_the_full_screen_program_saves_inside_an_image(self):
        expected = driver[:BLOCK_AT + COM_PORT] + b"\x02" + driver[BLOCK_AT + COM_PORT + 1:]
        for name, inner, volumes, letter, dos_path in [self.CASES[6], self.CASES[8], self.CASES[12]]:
            with self.subTest(image=name, path=inner):
                image = self.copy(name)
                before = self.kept(image)
                with Session(self.dir, ["--file", f"{name}::{inner}"]) as s:
                    s.save_next_com_port()
                    self.assertEqual(s.exit_code(timeout=30), 0)
                    self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")
                self.assert_only_block_and_entry_changed(image, before, volumes, letter, dos_path, expected)


@unittest.skipUnless(images.has_libvhdi(), "needs python3-libvhdi")
class DifferencingVhd(ImageTest):
    """A differencing VHD over a dynamic one qemu-img made: libvhdi, which
    opens a child over its parent, is the independent reader."""

    def child_over_base(self, relative="parents\\base.vhd"):
        os.makedirs(os.path.join(self.dir, "parents"), exist_ok=True)
        base = os.path.join(self.dir, "parents", "base.vhd")
        shutil.copyfile(os.path.join(work, "hd-dynamic.vhd"), base)
        size = images.VhdFooter.CURRENT_SIZE.get(read_bytes(base)[-images.VhdFooter.SIZE:])
        child = os.path.join(self.dir, "child.vhd")
        images.differencing_child(child, images.vhd_unique_id(base), size, relative=relative,
                                  absolute="C:\\vms\\base.vhd")
        return child, base

    def test_a_save_writes_into_the_child_only_the_block_and_the_entry(self):
        full_screen = driver[:BLOCK_AT + COM_PORT] + b"\x02" + driver[BLOCK_AT + COM_PORT + 1:]
        for how, expected in [("command line", expected_driver(self.dir, *CHANGES)), ("full screen", full_screen)]:
            with self.subTest(how=how):
                child, base = self.child_over_base()
                child_before, base_before = child + ".before", base + ".before"
                shutil.copyfile(child, child_before)
                shutil.copyfile(base, base_before)
                view_before, view = child + ".view-before", child + ".view"
                images.vhd_view(child, [base], view_before)
                self.assertEqual(read_bytes(view_before), read_bytes(self.as_raw(base, "vpc")))  # the parent's disk
                given = "child.vhd::C:\\COMM\\QOR.EXE"
                if how == "command line":
                    done = run("--file", given, *CHANGES, cwd=self.dir)
                    self.assertEqual((done.returncode, done.stderr),
                                     (0, "Updating C:\\COMM\\QOR.EXE in child.vhd with new configuration... OK\n"))
                else:
                    with Session(self.dir, ["--file", given]) as s:
                        s.save_next_com_port()
                        self.assertEqual(s.exit_code(timeout=30), 0)
                        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")
                self.assertEqual(images.changed_bytes(base_before, base), [])
                shown = run("--file", given, "--get", "com-port", cwd=self.dir)
                self.assertEqual(shown.stdout, "2\n")
                images.vhd_view(child, [base], view)
                start, size = volume_at(HD_VOLUMES, "C:")
                assert_only_file_and_entry_changed(self, view, view_before, start, size, "COMM/QOR.EXE", expected)
                # The blocks of the 240 bytes written (changed or not) and of the entry.
                offsets = file_offsets(view, start, "COMM/QOR.EXE")
                written = {at // images.VHD_BLOCK for at in offsets[BLOCK_AT:BLOCK_AT + 240]}
                written |= {at // images.VHD_BLOCK for at in entry_bytes(view, start, size, "QOR.EXE")}
                self.assert_child_grew_by_blocks(child, child_before, written, view)

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    @unittest.skipIf(bool(LAUNCHER), "strace would fail the launcher's calls, not the program's")
    def test_a_save_that_fails_at_any_write_leaves_the_child_as_it_was(self):
        """The blocks it added are cut off again and its footer put back."""
        child, base = self.child_over_base()
        assert_each_failed_write_leaves_the_image(self, "child.vhd::C:\\COMM\\QOR.EXE", child, [base])

    def assert_child_grew_by_blocks(self, child, before, written, view):
        """Before its old footer the child changed only in table entries; it
        grew by whole blocks, the `written` ones, and ends with its footer;
        qemu-img, which reads a child's blocks whole and no parent, reads
        them as libvhdi does."""
        old, new = read_bytes(before), read_bytes(child)
        table = images.VhdHeader.TABLE_OFFSET.get(old, images.VhdFooter.SIZE)
        entries = images.VhdHeader.MAX_TABLE_ENTRIES.get(old, images.VhdFooter.SIZE)
        footer_at = len(old) - images.VhdFooter.SIZE
        self.assertLessEqual({at for at in images.changed_bytes(before, child) if at < footer_at},
                             set(range(table, table + 4 * entries)))
        self.assertEqual((len(new) - len(old)) % (images.VHD_BLOCK + SECTOR), 0)
        self.assertEqual(new[-images.VhdFooter.SIZE:], old[-images.VhdFooter.SIZE:])
        images.qemu_img("info", child)
        ours, theirs = read_bytes(view), read_bytes(images.as_raw(child, "vpc"))
        held = [block for block in range(entries)
                if images.VhdTable.entry(block).get(new, table) != images.VhdTable.UNALLOCATED]
        self.assertEqual(set(held), written)
        for block in held:
            span = slice(block * images.VHD_BLOCK, (block + 1) * images.VHD_BLOCK)
            self.assertEqual(theirs[span], ours[span])

    def test_a_parent_missing_of_another_id_or_a_chain_that_loops_or_runs_too_deep_is_refused(self):
        child, base = self.child_over_base()
        size = images.VhdFooter.CURRENT_SIZE.get(read_bytes(base)[-images.VhdFooter.SIZE:])
        refusals = []
        images.differencing_child(os.path.join(self.dir, "gone.vhd"), images.vhd_unique_id(base), size,
                                  relative=".\\parents\\gone.vhd")
        refusals.append(("gone.vhd", "its parent image cannot be opened: parents/gone.vhd: no such file"))
        images.differencing_child(os.path.join(self.dir, "other.vhd"), os.urandom(16), size,
                                  relative=".\\parents\\base.vhd")
        refusals.append(("other.vhd", "its parent image parents/base.vhd is not the one it was made from "
                                      "(its unique id differs)"))
        a_id, b_id = os.urandom(16), os.urandom(16)
        images.differencing_child(os.path.join(self.dir, "a.vhd"), b_id, size, relative="b.vhd", unique_id=a_id)
        images.differencing_child(os.path.join(self.dir, "b.vhd"), a_id, size, relative="a.vhd", unique_id=b_id)
        refusals.append(("a.vhd", "its chain of parent images loops back at a.vhd"))
        parent_id = images.vhd_unique_id(base)
        for depth in range(17, 0, -1):
            parent_id = images.differencing_child(os.path.join(self.dir, f"d{depth}.vhd"), parent_id, size,
                                                  relative="parents\\base.vhd" if depth == 17 else f"d{depth + 1}.vhd")
        refusals.append(("d1.vhd", "its chain of parent images is deeper than 16"))
        for name, why in refusals:
            for options in [(), ("--check",)]:
                with self.subTest(image=name, options=options):
                    base_before = read_bytes(base)
                    self.assert_refused_unchanged(os.path.join(self.dir, name), f"{name}::C:\\COMM\\QOR.EXE",
                                                  f"qor-setup: {name}: {why}", *options)
                    self.assertEqual(read_bytes(base), base_before)
        shown = run("--file", "d2.vhd::C:\\COMM\\QOR.EXE", "--get", "com-port", cwd=self.dir)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))  # 16 deep: read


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

    def test_json_names_the_image_and_the_dos_path_found(self):
        self.copy("floppy.img")
        shown = json.loads(run("--show", "--json", "--file", "floppy.img", cwd=self.dir).stdout)
        self.assertEqual(list(shown.items())[:4], [("file", "floppy.img"), ("image", "floppy.img"),
                                                   ("path", "A:\\QOR.EXE"), ("com-port", "1")])
        for given in ("floppy.img", "floppy.img::/qor.exe"):  # the path found, as the search lists it
            with self.subTest(given=given):
                done = run("--json", "--check", "--file", given, "--set", "com-port=3", cwd=self.dir)
                self.assertEqual(done.returncode, 3, done.stderr)
                self.assertEqual(json.loads(done.stdout), {
                    "file": given, "image": "floppy.img", "path": "A:\\QOR.EXE",
                    "would_change": True, "changes": [{"name": "com-port", "old": "1", "new": "3"}]})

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


class RefusesWhatItCannotTake(HoldsFiles, ImageTest):
    def test_formats_it_does_not_read_name_the_conversion(self):
        formats = [
            ("floppy-stream.vmdk", "a streamOptimized VMDK image (its grains are compressed)",
             "vmdk -o subformat=streamOptimized"),
            ("floppy-snapshot.vmdk", "a VMDK snapshot (it has a parent image)", "vmdk"),
            ("floppy-se.vmdk", "an seSparse VMDK image", "vmdk"),
            ("floppy.vhdx", "a VHDX image", "vhdx"),
        ]
        for name, what, format in formats:
            raw = f"{os.path.splitext(name)[0]}-raw.img"
            for given in [name, f"{name}::\\QOR.EXE"]:
                with self.subTest(given=given):
                    before = read_bytes(self.copy(name))
                    self.assertEqual(self.refused(given),
                                     f"qor-setup: {name}: {what}: make a raw copy with qemu-img convert -O raw {name} "
                                     f"{raw}, edit that, then convert it back with qemu-img convert -O {format} {raw} "
                                     f"{name}")
                    self.assertEqual(read_bytes(os.path.join(self.dir, name)), before)

    def test_a_vdi_snapshot_is_refused(self):
        image = self.copy("floppy-snapshot.vdi")
        for given in ["floppy-snapshot.vdi", "floppy-snapshot.vdi::\\QOR.EXE"]:
            with self.subTest(given=given):
                self.assert_refused_unchanged(image, given, "qor-setup: floppy-snapshot.vdi: a VDI snapshot (it has a "
                                                            "parent image): merge it into its parent first, then edit "
                                                            "that")

    def test_a_vmdk_descriptor_whose_extents_cannot_take_the_save_is_refused(self):
        self.copy("hd-flat.vmdk")
        descriptor = read_bytes(os.path.join(work, "hd-flat.vmdk")).decode()
        extent_line = next(line for line in descriptor.splitlines() if line.startswith("RW "))
        sectors = int(extent_line.split()[1])
        outside = "its extent {} lies outside the image's folder"
        cases = [
            ('RW {} FLAT "../hd-flat-flat.vmdk" 0', outside.format("../hd-flat-flat.vmdk")),
            (f'RW {{}} FLAT "{self.dir}/hd-flat-flat.vmdk" 0', outside.format(f"{self.dir}/hd-flat-flat.vmdk")),
            ('RW {} FLAT "hd.vmdk" 0', "its VMDK extent hd.vmdk is its descriptor"),
            (f'RW {sectors + 1} FLAT "hd-flat-flat.vmdk" 0',
             "its VMDK extent hd-flat-flat.vmdk is shorter than its descriptor says"),
            ('RW 8 FLAT "hd-flat-flat.vmdk" 0\nRW {} FLAT "hd-flat-flat.vmdk" 0',
             "its VMDK descriptor gives two extents one place in inner/hd-flat-flat.vmdk"),
            ('RDONLY {} FLAT "hd-flat-flat.vmdk" 0',
             "its VMDK extent hd-flat-flat.vmdk is read-only; nothing was written"),
        ]
        inner = os.path.join(self.dir, "inner")
        os.makedirs(inner)
        shutil.copyfile(os.path.join(work, "hd-flat-flat.vmdk"), os.path.join(inner, "hd-flat-flat.vmdk"))
        for line, why in cases:
            with self.subTest(line=line):
                image = os.path.join(inner, "hd.vmdk")
                with open(image, "w") as f:
                    f.write(descriptor.replace(extent_line, line.format(sectors - 8 if "\n" in line else sectors)))
                self.assert_refused_unchanged(image, "inner/hd.vmdk::C:\\COMM\\QOR.EXE", f"qor-setup: inner/hd.vmdk: {why}")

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

    def test_json_gives_each_refusal_its_kind(self):
        for name in ("hd.img", "floppy.vhdx", "gpt.img", "twice.img", "empty.img"):
            self.copy(name)
        cases = [
            ("floppy.vhdx", "image-refused"),
            ("gpt.img::C:\\QOR.EXE", "image-refused"),
            ("hd.img", "missing"),  # two of them: no single file
            ("empty.img", "missing"),
            ("hd.img::C:\\COMM\\NOPE.EXE", "missing"),
            ("hd.img::G:\\QOR.EXE", "missing"),
            ("twice.img::\\COMM\\QOR.EXE", "missing"),  # two entries answer to it
            ("none.img::\\QOR.EXE", "missing"),
        ]
        for given, kind in cases:
            with self.subTest(given=given):
                done = run("--json", "--file", given, "--set", "com-port=2", cwd=self.dir)
                self.assertEqual(done.returncode, 1, done.stderr)
                line = json.loads(done.stdout)
                self.assertEqual((line["file"], line["changed"], line["error"]["kind"]), (given, False, kind))
                self.assertEqual("qor-setup: " + line["error"]["message"] + "\n", done.stderr)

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
        for how, lock in WHOLE_FILE_LOCKS:
            with self.subTest(lock=how), open(image, "r+b") as held:
                lock(held)
                self.assertEqual(self.refused("hd.img::C:\\COMM\\QOR.EXE"),
                                 "qor-setup: hd.img: is in use by another program (is an emulator running it?)")
        self.assertEqual(read_bytes(image), before)

    def test_a_vmdk_whose_extent_another_program_holds_is_not_written(self):
        image = self.copy("hd-flat.vmdk")
        extent = os.path.join(self.dir, "hd-flat-flat.vmdk")
        before = read_bytes(extent)
        for how, lock in WHOLE_FILE_LOCKS:
            with self.subTest(lock=how), open(extent, "r+b") as held:
                lock(held)
                self.assert_refused_unchanged(image, "hd-flat.vmdk::C:\\COMM\\QOR.EXE",
                                              "qor-setup: hd-flat.vmdk: hd-flat-flat.vmdk: is locked by another "
                                              "program; nothing was written")
        self.assertEqual(read_bytes(extent), before)

    @unittest.skipUnless(shutil.which("qemu-nbd"), "needs qemu-nbd")
    def test_an_image_an_emulator_serves_is_in_use(self):
        image = self.copy("hd.img")
        before = read_bytes(image)
        self.hold("hd.img", ["qemu-nbd", "-f", "raw", "-k", os.path.join(self.dir, "nbd.sock"), image])
        # QEMU's locks are shared record locks: a Windows program under
        # wine meets them only when it takes its own lock for the save.
        expected = ("qor-setup: hd.img: is locked by another program; nothing was written" if LAUNCHER else
                    "qor-setup: hd.img: is in use by another program (is an emulator running it?)")
        self.assertEqual(self.refused("hd.img::C:\\COMM\\QOR.EXE"), expected)
        self.assertEqual(read_bytes(image), before)


class RefusesClustersAnotherFileClaims(ImageTest):
    """On a damaged volume another file can claim the driver's clusters: a
    write there would change that file as well, so nothing is written."""

    def test_a_file_whose_clusters_another_file_shares_is_not_written(self):
        floppy = 1440 * 1024
        shares = ("qor-setup: comm.img: A:\\COMM\\QOR.EXE: shares its clusters with another file "
                  "(run a disk check on the image first); nothing was written")

        for how in ["entry at the block's cluster", "entry at the file's first cluster",
                    "chain spliced into the block's cluster"]:
            for options in [(), ("--check",)]:
                with self.subTest(damage=how, options=options):
                    image = self.copy("comm.img")
                    share_clusters_with_the_driver(image, how)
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


    def test_a_vdi_that_gives_two_blocks_one_place_is_not_written(self):
        image = self.copy("hd.vdi")
        data = read_bytes(image)
        table = images.VdiHeader.MAP_OFFSET.get(data)
        bmap = [images.VdiMap.entry(block).get(data, table) for block in range(images.VdiHeader.BLOCKS.get(data))]
        block = 4 * MIB // MIB  # where the block's second piece lies: qemu-img's blocks are 1 MiB
        unused = max(i for i, index in enumerate(bmap) if index == images.VdiMap.FREE)
        images.patch_field(image, table, images.VdiMap.entry(unused), bmap[block])
        self.assert_refused_unchanged(image, "hd.vdi::C:\\COMM\\QOR.EXE",
                                      f"qor-setup: hd.vdi: its VDI block map gives blocks {block} and {unused} one "
                                      "place in the file; nothing was written")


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


class KeepsExtentsInTheImagesFolder(ImageTest):
    """A monolithicFlat VMDK in img/, whose descriptor is rewritten to name its
    extent otherwise: its extent is the raw disk, so the disk's bytes are
    checked in that file; victim.raw, the same disk in outside/, is what a
    save must never reach."""

    GIVEN = "img/hd.vmdk::C:\\COMM\\QOR.EXE"

    def setUp(self):
        super().setUp()
        self.img, self.outside = os.path.join(self.dir, "img"), os.path.join(self.dir, "outside")
        self.copy("hd-flat.vmdk", self.img)
        os.makedirs(self.outside)
        self.victim = os.path.join(self.outside, "victim.raw")
        shutil.copyfile(os.path.join(work, "hd-flat-flat.vmdk"), self.victim)
        self.descriptor = read_bytes(os.path.join(work, "hd-flat.vmdk")).decode()
        self.extent_line = next(line for line in self.descriptor.splitlines() if line.startswith("RW "))
        self.sectors = int(self.extent_line.split()[1])
        self.name_extents(self.extent_line)

    def name_extents(self, *lines):
        """The descriptor with `lines` for its extent line; {} in one is the disk's sector count."""
        with open(os.path.join(self.img, "hd.vmdk"), "w") as f:
            f.write(self.descriptor.replace(self.extent_line, "\n".join(lines).format(self.sectors)))

    def assert_refused_all_unchanged(self, why):
        """Refused for `why`; cmp finds every file under img/ and outside/ as it was."""
        files = [os.path.join(folder, name) for folder in (self.img, self.outside) for name in os.listdir(folder)
                 if os.path.isfile(os.path.join(folder, name))]
        kept = {file: read_bytes(file) for file in files}
        self.assertEqual(self.refused(self.GIVEN), f"qor-setup: img/hd.vmdk: {why}")
        for file in files:
            self.assertEqual(read_bytes(file), kept[file], file)

    def assert_saved_in(self, extent):
        """--set writes the block into `extent` (a raw disk), only there, and nothing outside changes."""
        victim = read_bytes(self.victim)
        done = run("--file", self.GIVEN, "--set", "com-port=2", cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr),
                         (0, "Updating C:\\COMM\\QOR.EXE in img/hd.vmdk with new configuration... OK\n"))
        start, size = volume_at(HD_VOLUMES, "C:")
        assert_only_file_and_entry_changed(self, extent, os.path.join(work, "hd.img"), start, size, "COMM/QOR.EXE",
                                           expected_driver(self.dir, "--set", "com-port=2"))
        self.assertEqual(read_bytes(self.victim), victim)

    def test_an_extent_whose_real_path_leaves_the_folder_is_refused(self):
        outside = "its extent {} lies outside the image's folder"
        cases = [
            ("relative link", "c-flat.vmdk", lambda: os.symlink("../outside/victim.raw", self.in_img("c-flat.vmdk"))),
            ("absolute link", "c-flat.vmdk", lambda: os.symlink(self.victim, self.in_img("c-flat.vmdk"))),
            ("linked folder", "sub/victim.raw", lambda: os.symlink("../outside", self.in_img("sub"))),
            ("link to a link", "c-flat.vmdk", lambda: (os.symlink("../outside/victim.raw", self.in_img("d-flat.vmdk")),
                                                       os.symlink("d-flat.vmdk", self.in_img("c-flat.vmdk")))),
            ("absolute path", self.victim, lambda: None),
            ("through ..", "../outside/victim.raw", lambda: None),
        ]
        for how, named, make in cases:
            with self.subTest(how=how):
                for name in ("c-flat.vmdk", "d-flat.vmdk", "sub"):
                    if os.path.lexists(self.in_img(name)):
                        os.remove(self.in_img(name))
                make()
                self.name_extents(f'RW {{}} FLAT "{named}" 0')
                self.assert_refused_all_unchanged(outside.format(named))

    def test_an_extent_whose_real_path_stays_in_the_folder_is_written(self):
        extent = self.in_img("hd-flat-flat.vmdk")
        cases = [
            ("absolute path", extent, lambda: None),
            ("link beside it", "c-flat.vmdk", lambda: os.symlink("hd-flat-flat.vmdk", self.in_img("c-flat.vmdk"))),
            ("out and back in", "../img/hd-flat-flat.vmdk", lambda: None),
        ]
        for how, named, make in cases:
            with self.subTest(how=how):
                shutil.copyfile(os.path.join(work, "hd-flat-flat.vmdk"), extent)
                make()
                self.name_extents(f'RW {{}} FLAT "{named}" 0')
                self.assert_saved_in(extent)
                if os.path.lexists(self.in_img("c-flat.vmdk")):
                    os.remove(self.in_img("c-flat.vmdk"))

    def test_one_file_by_two_names_is_named_for_what_it_is(self):
        os.link(self.in_img("hd-flat-flat.vmdk"), self.in_img("link-flat.vmdk"))
        os.link(self.in_img("hd.vmdk"), self.in_img("self.vmdk"))
        overlap = "its VMDK descriptor gives two extents one place in img/hd-flat-flat.vmdk"
        cases = [
            ('RW {} FLAT "./hd.vmdk" 0', "its VMDK extent ./hd.vmdk is its descriptor"),
            ('RW {} FLAT "self.vmdk" 0', "its VMDK extent self.vmdk is its descriptor"),
            ('RW 8 FLAT "hd-flat-flat.vmdk" 0\nRW {} FLAT "./hd-flat-flat.vmdk" 0', overlap),
            ('RW 8 FLAT "hd-flat-flat.vmdk" 0\nRW {} FLAT "link-flat.vmdk" 0', overlap),
        ]
        for lines, why in cases:
            with self.subTest(lines=lines):
                self.name_extents(lines)
                self.assert_refused_all_unchanged(why)

    def test_one_file_by_two_names_at_two_places_is_written(self):
        for second in ("./hd-flat-flat.vmdk", "link-flat.vmdk"):
            with self.subTest(second=second):
                extent = self.in_img("hd-flat-flat.vmdk")
                shutil.copyfile(os.path.join(work, "hd-flat-flat.vmdk"), extent)
                if not os.path.lexists(self.in_img("link-flat.vmdk")):
                    os.link(extent, self.in_img("link-flat.vmdk"))
                self.name_extents('RW 8 FLAT "hd-flat-flat.vmdk" 0', f'RW {self.sectors - 8} FLAT "{second}" 8')
                self.assert_saved_in(extent)

    def in_img(self, name):
        return os.path.join(self.img, name)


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


class TheScreenRefusesAtTheLoadWhatTheCheckRefuses(HoldsFiles, ImageTest):
    """Whatever would refuse the save is met at the load of the full-screen
    program, in the words --check gives, before any edit is begun."""

    def read_only_extent(self):
        image = self.copy("hd-flat.vmdk")
        descriptor = read_bytes(image).replace(b"\nRW ", b"\nRDONLY ")
        with open(image, "wb") as f:
            f.write(descriptor)
        return "hd-flat.vmdk", "its VMDK extent hd-flat-flat.vmdk is read-only; nothing was written"

    def extent_an_emulator_serves(self):
        if not shutil.which("qemu-nbd"):
            self.skipTest("needs qemu-nbd")
        self.copy("hd-flat.vmdk")
        self.hold("hd-flat-flat.vmdk", ["qemu-nbd", "-f", "raw", "-k", os.path.join(self.dir, "nbd.sock"),
                                        "hd-flat-flat.vmdk"])
        return "hd-flat.vmdk", "hd-flat-flat.vmdk: is locked by another program; nothing was written"

    def cluster_another_file_claims(self):
        share_clusters_with_the_driver(self.copy("comm.img"), "entry at the block's cluster")
        return "comm.img", ("A:\\COMM\\QOR.EXE: shares its clusters with another file (run a disk check on the "
                            "image first); nothing was written")

    def test_each_refusal_the_save_would_meet_ends_the_load(self):
        for case in (self.read_only_extent, self.extent_an_emulator_serves, self.cluster_another_file_claims):
            with self.subTest(case=case.__name__):
                name, why = case()  # each in turn: the one held stays held to the end
                image = os.path.join(self.dir, name)
                given = name + ("::A:\\COMM\\QOR.EXE" if name == "comm.img" else "::C:\\COMM\\QOR.EXE")
                files = [os.path.join(self.dir, file) for file in [name, *images.vmdk_extents(image)]]
                for file in files:
                    shutil.copyfile(file, file + ".before")
                checked = run("--file", given, "--check", "--set", "com-port=2", cwd=self.dir)
                self.assertEqual((checked.returncode, checked.stderr.splitlines()[-1]), (1, f"qor-setup: {name}: {why}"))
                self.assertEqual(refused_on_screen(self, self.dir, "--file", given),
                                 ["Attempting to read QOR.EXE file... OK", "Testing QOR.EXE file... ERROR!",
                                  f"qor-setup: {name}: {why}"])
                for file in files:
                    self.assertEqual(images.changed_bytes(file + ".before", file), [], file)


class FoldersAsManyOrAsDeepAsTheyCome(ImageTest):
    """What a search and a look-up cost stays bounded by what the volume
    holds; how long they take is the benchmark's to show."""

    def test_a_chain_deeper_than_dos_can_name_is_passed_over_counted_and_saved_past(self):
        image = os.path.join(self.dir, "deep.img")
        images.deep_chain_fat16(image, os.path.join(work, "QOR.EXE"), 32000)
        before = image + ".before"
        shutil.copyfile(image, before)
        listed = run("--file", "deep.img", "--list", cwd=self.dir)
        self.assertEqual((listed.returncode, listed.stdout, listed.stderr),
                         (0, "A:\\QOR.EXE\n",
                          "qor-setup: deep.img: 1 folder was passed over: too deep for a DOS path to name\n"))
        for given in ["deep.img", "deep.img::A:\\QOR.EXE"]:
            with self.subTest(given=given):
                shutil.copyfile(before, image)
                done = run("--file", given, "--set", "com-port=2", cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr),
                                 (0, "Updating A:\\QOR.EXE in deep.img with new configuration... OK\n"))
                assert_only_file_and_entry_changed(self, image, before, 0, os.path.getsize(image), "QOR.EXE",
                                                   expected_driver(self.dir, "--set", "com-port=2"))

    def test_a_search_that_finds_many_names_a_screenful_and_counts_the_rest(self):
        image = os.path.join(self.dir, "many.img")
        images.blank(image, 1440 * 1024)
        images.make_volume(image, 12, 1440 * 1024)
        folders = [f"N{i:02d}" for i in range(25)]
        images.run("mmd", "-i", image, *(f"::{f}" for f in folders))
        for folder in folders:
            images.run("mcopy", "-i", image, os.path.join(work, "QOR.EXE"), f"::{folder}/QOR.EXE")
        listed = ", ".join(f"A:\\{f}\\QOR.EXE" for f in folders[:20])
        self.assert_refused_unchanged(image, "many.img",
                                      f"qor-setup: many.img: 25 files are named QOR.EXE: {listed} and 5 more "
                                      "(name one with --file IMAGE::PATH)")
        done = run("--file", "many.img", "--list", cwd=self.dir)
        self.assertEqual((done.returncode, done.stdout.count("\n")), (0, 25))

    def test_a_list_names_files_of_one_wide_folder_and_lines_of_blanks_name_none(self):
        image = os.path.join(self.dir, "wide.img")
        images.wide_folder_fat16(image, os.path.join(work, "QOR.EXE"), 20000)
        names = [f"wide.img::A:\\WIDE\\MISS{i}.EXE" for i in range(3)]
        with open(os.path.join(self.dir, "fleet.list"), "w") as f:
            f.write("\n   \n".join(names + ["wide.img::A:\\QOR.EXE", " \t ", ""]))
        before = image + ".before"
        shutil.copyfile(image, before)
        done = run("--files-from", "fleet.list", "--set", "com-port=2", cwd=self.dir)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines(),
                         [f"qor-setup: wide.img: A:\\WIDE\\MISS{i}.EXE: no such file" for i in range(3)] +
                         ["Updating A:\\QOR.EXE in wide.img with new configuration... OK"])
        assert_only_file_and_entry_changed(self, image, before, 0, os.path.getsize(image), "QOR.EXE",
                                           expected_driver(self.dir, "--set", "com-port=2"))


if __name__ == "__main__":
    unittest.main()
