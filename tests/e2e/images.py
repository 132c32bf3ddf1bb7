"""Disk images built with the real tools (mkfs.fat, sfdisk, mtools, qemu-img),
the driver file placed in them in a fragmented chain, and what those tools
say about them afterwards."""

import os
import shutil
import struct
import subprocess

SECTOR = 512
MIB = 1 << 20
VHD_BLOCK = 2 * MIB  # qemu-img's block size for a dynamic VHD
TOOLS = ("mkfs.fat", "fsck.fat", "sfdisk", "mcopy", "mtype", "mmd", "mdel", "mshowfat", "qemu-img")
# mtools refuses volumes whose geometry does not match a floppy's otherwise.
MTOOLS_ENV = {**os.environ, "MTOOLS_SKIP_CHECK": "1", "MTOOLS_NO_VFAT": ""}


def missing_tools():
    return [t for t in TOOLS if not shutil.which(t) and not os.path.exists(f"/usr/sbin/{t}")]


def tool(name):
    return shutil.which(name) or f"/usr/sbin/{name}"


def run(*args, stdin=None):
    return subprocess.run([tool(args[0]), *args[1:]], input=stdin, capture_output=True, check=True, env=MTOOLS_ENV,
                          text=isinstance(stdin, str) or stdin is None)


def blank(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def make_volume(path, fat, size, offset=0):
    """A FAT volume of `size` bytes at byte `offset` of the file, one sector a
    cluster, so that a small file already spans many clusters."""
    run("mkfs.fat", "-F", str(fat), "-s", "1", "--offset", str(offset // SECTOR), path, str(size // 1024))


def partition(path, size, table):
    """A disk of `size` bytes with the partitions of an sfdisk script."""
    blank(path, size)
    run("sfdisk", "-q", path, stdin="label: dos\n" + table)


def volume(image, offset):
    """How mtools names the volume at byte `offset` of the image."""
    return f"{image}@@{offset}"


class Fat:
    """The layout of one FAT volume, read from its boot sector: enough to say
    where a cluster lies and which clusters are free."""

    def __init__(self, image, offset):
        self.image, self.offset = image, offset
        with open(image, "rb") as f:
            f.seek(offset)
            boot = f.read(SECTOR)
        (bytes_per_sector, self.cluster_sectors, reserved, fats, root_entries, small_total, _media, fat16_sectors
         ) = struct.unpack_from("<HBHBHHBH", boot, 11)
        total = small_total or struct.unpack_from("<I", boot, 32)[0]
        fat_sectors = fat16_sectors or struct.unpack_from("<I", boot, 36)[0]
        root_sectors = (root_entries * 32 + bytes_per_sector - 1) // bytes_per_sector
        self.cluster_size = self.cluster_sectors * bytes_per_sector
        self.fat_start = offset + reserved * bytes_per_sector
        self.data_start = offset + (reserved + fats * fat_sectors + root_sectors) * bytes_per_sector
        self.clusters = (total - (self.data_start - offset) // bytes_per_sector) // self.cluster_sectors
        self.bits = 12 if self.clusters < 4085 else 16 if self.clusters < 65525 else 32
        with open(image, "rb") as f:
            f.seek(self.fat_start)
            self.fat = f.read(fat_sectors * bytes_per_sector)

    def entry(self, n):
        if self.bits == 12:
            pair = struct.unpack_from("<H", self.fat, n * 3 // 2)[0]
            return pair >> 4 if n & 1 else pair & 0xFFF
        if self.bits == 16:
            return struct.unpack_from("<H", self.fat, n * 2)[0]
        return struct.unpack_from("<I", self.fat, n * 4)[0] & 0x0FFFFFFF

    def first_free(self):
        return next(n for n in range(2, self.clusters + 2) if self.entry(n) == 0)

    def cluster_offset(self, n):
        return self.data_start + (n - 2) * self.cluster_size


def place_driver(image, offset, folder, data, name="QOR.EXE", boundary=None):
    """Copies `data` into `folder` ("" for the root) of the volume at `offset`
    as `name`, in a chain of one-cluster pieces with a free cluster between
    each: the volume is filled with one-cluster files, every other one is
    deleted, then the driver takes the gaps. With `boundary`, a file placed
    first pads the volume so that the piece holding the driver's byte at
    `boundary[0]` starts at image offset `boundary[1]`."""
    if folder:
        run("mmd", "-i", volume(image, offset), "::" + folder)
    fat = Fat(image, offset)
    pieces = -(-len(data) // fat.cluster_size)
    first = fat.first_free()
    scratch = image + ".piece"
    if boundary:
        byte, at = boundary
        # The driver's piece k is the free cluster at first + pad + 2k + 1.
        pad = (at - fat.cluster_offset(first)) // fat.cluster_size - 2 * (byte // fat.cluster_size) - 1
        assert pad >= 0 and fat.cluster_offset(first + pad + 2 * (byte // fat.cluster_size) + 1) == at, \
            "the volume has no room for the boundary asked for"
        if pad:
            with open(scratch, "wb") as f:
                f.write(b"P" * pad * fat.cluster_size)
            run("mcopy", "-i", volume(image, offset), scratch, "::PAD.BIN")
    with open(scratch, "wb") as f:
        f.write(b"F" * fat.cluster_size)
    for i in range(2 * pieces + 1):
        run("mcopy", "-i", volume(image, offset), scratch, f"::F{i}.BIN")
    for i in range(1, 2 * pieces + 1, 2):
        run("mdel", "-i", volume(image, offset), f"::F{i}.BIN")
    with open(scratch, "wb") as f:
        f.write(data)
    run("mcopy", "-i", volume(image, offset), scratch, "::" + "/".join(p for p in (folder, name) if p))
    os.remove(scratch)


def floppy_holding(image, host_file, folder):
    """A 1.44 MB floppy image holding `host_file` as QOR.EXE in `folder` (in one chain)."""
    blank(image, 1440 * 1024)
    make_volume(image, 12, 1440 * 1024)
    run("mmd", "-i", image, "::" + folder)
    run("mcopy", "-i", image, host_file, f"::{folder}/QOR.EXE")


def mtype(image, offset, dos_path):
    done = subprocess.run(["mtype", "-i", volume(image, offset), "::" + dos_path.replace("\\", "/")],
                          capture_output=True, env=MTOOLS_ENV, check=True)
    return done.stdout


def fsck(image, offset, size):
    """fsck.fat -n's findings on the volume (it reads only a whole device)."""
    extracted = image + ".volume"
    with open(image, "rb") as f, open(extracted, "wb") as out:
        f.seek(offset)
        out.write(f.read(size))
    done = subprocess.run([tool("fsck.fat"), "-n", extracted], capture_output=True, text=True)
    os.remove(extracted)
    lines = [line for line in done.stdout.splitlines()[1:] if not line.startswith(("Checking", "/"))]
    return done.returncode, "\n".join(lines)


def qemu_img(*args):
    return subprocess.run(["qemu-img", *args], capture_output=True, text=True, check=True)


def convert(raw, out, fmt, *options):
    qemu_img("convert", "-f", "raw", "-O", fmt, *options, raw, out)


def differencing_vhd(dynamic, out):
    """A copy of a dynamic VHD marked as a differencing one (disk type 4),
    its footer checksums made good: qemu-img cannot make one."""
    with open(dynamic, "rb") as f:
        data = bytearray(f.read())
    for at in (0, len(data) - SECTOR):
        footer = data[at:at + SECTOR]
        footer[60:64] = struct.pack(">I", 4)
        footer[64:68] = bytes(4)
        footer[64:68] = struct.pack(">I", ~sum(footer) & 0xFFFFFFFF)
        data[at:at + SECTOR] = footer
    with open(out, "wb") as f:
        f.write(data)


def changed_bytes(before, after):
    """The offsets where two files differ, as `cmp -l` lists them."""
    done = subprocess.run(["cmp", "-l", before, after], capture_output=True, text=True)
    return [int(line.split()[0]) - 1 for line in done.stdout.splitlines()]
