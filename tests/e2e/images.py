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


class Field:
    """One field of an on-disk structure: where it lies from the structure's
    start, and its struct format (its width and byte order)."""

    def __init__(self, offset, fmt):
        self.offset, self.fmt = offset, fmt
        self.end = offset + struct.calcsize(fmt)

    def get(self, data, at=0):
        """The field of the structure that starts at `at` of `data`."""
        return struct.unpack_from(self.fmt, data, at + self.offset)[0]

    def put(self, buffer, at, value):
        struct.pack_into(self.fmt, buffer, at + self.offset, value)

    def pack(self, value):
        return struct.pack(self.fmt, value)


# Each structure's fields are named once here, as the reader names them.

class BootSector:
    """A FAT volume's first sector, as far as the layout of the volume goes."""
    BYTES_PER_SECTOR = Field(11, "<H")
    SECTORS_PER_CLUSTER = Field(13, "B")
    RESERVED_SECTORS = Field(14, "<H")
    FAT_COUNT = Field(16, "B")
    ROOT_ENTRIES = Field(17, "<H")
    TOTAL_SECTORS_16 = Field(19, "<H")  # 0 when TOTAL_SECTORS_32 holds the count
    FAT_SECTORS_16 = Field(22, "<H")  # 0 on FAT32
    TOTAL_SECTORS_32 = Field(32, "<I")
    FAT_SECTORS_32 = Field(36, "<I")


class DirEntry:
    SIZE = 32
    NAME = Field(0, "11s")  # 8 bytes of name, 3 of extension, blank-padded
    ATTRIBUTES = Field(11, "B")
    FIRST_CLUSTER_HIGH = Field(20, "<H")  # FAT32 only
    WRITE_TIME = Field(22, "<H")
    WRITE_DATE = Field(24, "<H")
    FIRST_CLUSTER_LOW = Field(26, "<H")
    FILE_SIZE = Field(28, "<I")
    DELETED = 0xE5  # the name's first byte
    DIRECTORY = 0x10  # an attribute bit


class LongNameEntry:
    """A part of a VFAT long name: 13 UTF-16 units, last part first, in the
    entries just before the short one."""
    ORDER = Field(0, "B")
    LAST_PART = 0x40
    ATTRIBUTES = Field(11, "B")
    LONG_NAME = 0x0F
    CHECKSUM = Field(13, "B")
    # The units, in three runs: 5 from byte 1, 6 from byte 14, 2 from byte 28.
    UNITS = [Field(start + 2 * i, "<H") for start, count in ((1, 5), (14, 6), (28, 2)) for i in range(count)]


class VhdFooter:
    SIZE = 512
    DATA_OFFSET = Field(16, ">Q")  # the dynamic header
    CURRENT_SIZE = Field(48, ">Q")
    DISK_TYPE = Field(60, ">I")
    CHECKSUM = Field(64, ">I")  # the ones' complement of the sum of the footer's bytes, itself taken as 0
    UNIQUE_ID = Field(68, "16s")
    DIFFERENCING = 4


class VhdHeader:
    SIZE = 1024
    COOKIE = Field(0, "8s")
    DATA_OFFSET = Field(8, ">Q")  # unused: all ones
    TABLE_OFFSET = Field(16, ">Q")
    VERSION = Field(24, ">I")
    MAX_TABLE_ENTRIES = Field(28, ">I")
    BLOCK_SIZE = Field(32, ">I")
    CHECKSUM = Field(36, ">I")  # as the footer's
    PARENT_UNIQUE_ID = Field(40, "16s")
    PARENT_TIME_STAMP = Field(56, ">I")
    PARENT_NAME = Field(64, "512s")  # UTF-16 BE

    @staticmethod
    def locator(index):
        return 576 + 24 * index


class VhdLocator:
    PLATFORM_CODE = Field(0, ">I")
    DATA_SPACE = Field(4, ">I")
    DATA_LENGTH = Field(8, ">I")
    DATA_OFFSET = Field(16, ">Q")
    ABSOLUTE = 0x57326B75  # "W2ku"
    RELATIVE = 0x57327275  # "W2ru"


class VhdTable:
    UNALLOCATED = 0xFFFFFFFF

    @staticmethod
    def entry(block):
        return Field(4 * block, ">I")


class VdiHeader:
    IMAGE_TYPE = Field(0x4C, "<I")
    DIFFERENCING = 4
    MAP_OFFSET = Field(0x154, "<I")
    BLOCKS = Field(0x180, "<I")
    PARENT_UUID = Field(0x1B8, "16s")


class VdiMap:
    FREE = 0xFFFFFFFF

    @staticmethod
    def entry(block):
        return Field(4 * block, "<I")


class Qcow2:
    """A qcow2 image's tables, enough to find and change where a disk cluster
    lies: the L1 table of L2 tables, each entry marked COPIED when its
    cluster is counted once, and the reference count of each cluster."""
    CLUSTER_BITS = Field(20, ">I")
    L1_SIZE = Field(36, ">I")
    L1_TABLE_OFFSET = Field(40, ">Q")
    REFCOUNT_TABLE_OFFSET = Field(48, ">Q")
    REFCOUNT_ORDER = Field(96, ">I")
    OFFSET_MASK = 0x00FFFFFFFFFFFE00
    COPIED = 1 << 63

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            head = f.read(104)
        self.cluster_size = 1 << self.CLUSTER_BITS.get(head)
        self.l1_at, self.l1_size = self.L1_TABLE_OFFSET.get(head), self.L1_SIZE.get(head)
        self.refcount_table_at = self.REFCOUNT_TABLE_OFFSET.get(head)
        self.refcount_bits = 1 << self.REFCOUNT_ORDER.get(head)  # 16 in version 2 as well
        assert self.refcount_bits == 16, "only 16-bit reference counts are read here"

    def _get(self, at):
        with open(self.path, "rb") as f:
            f.seek(at)
            return struct.unpack(">Q", f.read(8))[0]

    def _put(self, at, value):
        patch(self.path, at, struct.pack(">Q", value))

    def l1_entry_at(self, index):
        return self.l1_at + 8 * index

    def l2_entry_at(self, virtual):
        """Where the L2 entry of the disk cluster holding `virtual` lies (8-byte entries)."""
        cluster = virtual // self.cluster_size
        per_table = self.cluster_size // 8
        table = self._get(self.l1_entry_at(cluster // per_table)) & self.OFFSET_MASK
        return table + 8 * (cluster % per_table)

    def host_cluster(self, virtual):
        return self._get(self.l2_entry_at(virtual)) & self.OFFSET_MASK

    def set_l2_entry(self, virtual, host):
        self._put(self.l2_entry_at(virtual), host | self.COPIED)

    def mark_copied(self):
        """Marks every L1 and L2 entry COPIED and counts each cluster they
        reach once, as if no snapshot shared them."""
        for index in range(self.l1_size):
            l1 = self._get(self.l1_entry_at(index))
            table = l1 & self.OFFSET_MASK
            if not table:
                continue
            self._put(self.l1_entry_at(index), l1 | self.COPIED)
            self.set_refcount(table, 1)
            for at in range(table, table + self.cluster_size, 8):
                entry = self._get(at)
                if entry & self.OFFSET_MASK:
                    self._put(at, entry | self.COPIED)
                    self.set_refcount(entry & self.OFFSET_MASK, 1)

    def set_refcount(self, host, count):
        cluster, per_block = host // self.cluster_size, self.cluster_size // 2
        block = self._get(self.refcount_table_at + 8 * (cluster // per_block)) & ~0x1FF
        patch(self.path, block + 2 * (cluster % per_block), struct.pack(">H", count))


# qemu-img's name for each container format, by the image's extension.
QEMU_FORMATS = {".vhd": "vpc", ".vdi": "vdi", ".vmdk": "vmdk"}


def qemu_format(image):
    return QEMU_FORMATS.get(os.path.splitext(image)[1])


def vmdk_extents(image):
    """The files a VMDK descriptor names, beside it; none for a sparse VMDK."""
    with open(image, "rb") as f:
        head = f.read(MIB)
    if not head.startswith(b"# Disk DescriptorFile"):
        return []
    lines = head.split(b"\0")[0].decode().splitlines()
    return [line.split('"')[1] for line in lines if line.startswith(("RW ", "RDONLY "))]


def has_tool(name):
    """Whether the tool is on the PATH or in /usr/sbin, which a user's PATH may leave out."""
    return bool(shutil.which(name)) or os.path.exists(f"/usr/sbin/{name}")


def missing_tools():
    return [t for t in TOOLS if not has_tool(t)]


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
        bytes_per_sector = BootSector.BYTES_PER_SECTOR.get(boot)
        self.cluster_sectors = BootSector.SECTORS_PER_CLUSTER.get(boot)
        reserved, fats = BootSector.RESERVED_SECTORS.get(boot), BootSector.FAT_COUNT.get(boot)
        total = BootSector.TOTAL_SECTORS_16.get(boot) or BootSector.TOTAL_SECTORS_32.get(boot)
        fat_sectors = BootSector.FAT_SECTORS_16.get(boot) or BootSector.FAT_SECTORS_32.get(boot)
        root_bytes = BootSector.ROOT_ENTRIES.get(boot) * DirEntry.SIZE
        root_sectors = (root_bytes + bytes_per_sector - 1) // bytes_per_sector
        self.cluster_size = self.cluster_sectors * bytes_per_sector
        self.fats, self.fat_bytes = fats, fat_sectors * bytes_per_sector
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

    def set_entry(self, n, value):
        """Points cluster n's entry at `value` in every copy of the FAT."""
        if self.bits == 12:
            at = n * 3 // 2
            pair = struct.unpack_from("<H", self.fat, at)[0]
            pair = (pair & 0xF) | (value << 4) if n & 1 else (pair & 0xF000) | value
            field, packed = (at, 2), struct.pack("<H", pair)
        else:
            width = self.bits // 8
            field, packed = (n * width, width), value.to_bytes(width, "little")
        self.fat = self.fat[:field[0]] + packed + self.fat[field[0] + field[1]:]
        with open(self.image, "r+b") as f:
            for copy in range(self.fats):
                f.seek(self.fat_start + copy * self.fat_bytes + field[0])
                f.write(packed)

    def chain(self, first):
        clusters = [first]
        while self.entry(clusters[-1]) < {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[self.bits]:
            clusters.append(self.entry(clusters[-1]))
        return clusters

    def read_chain(self, first, size):
        with open(self.image, "rb") as f:
            data = b""
            for cluster in self.chain(first):
                f.seek(self.cluster_offset(cluster))
                data += f.read(self.cluster_size)
        return data[:size]

    def cluster_of(self, offset):
        return (offset - self.data_start) // self.cluster_size + 2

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


def entry_offset(image, start, size, name):
    """Where the one live directory entry of the 8.3 `name` lies in the image,
    on the volume at `start`."""
    stem, _, ext = name.partition(".")
    short = stem.ljust(8).encode() + ext.ljust(3).encode()
    with open(image, "rb") as f:
        data = f.read()
    at = data.find(short, start, start + size)
    while at % DirEntry.SIZE != 0:
        at = data.find(short, at + 1, start + size)
    return at


def patch(image, offset, data):
    with open(image, "r+b") as f:
        f.seek(offset)
        f.write(data)


def patch_field(image, at, field, value):
    """Sets `field` of the structure at image offset `at`."""
    patch(image, at + field.offset, field.pack(value))


def set_first_cluster(image, entry_at, cluster):
    """Points a directory entry at another first cluster."""
    patch_field(image, entry_at, DirEntry.FIRST_CLUSTER_HIGH, cluster >> 16)
    patch_field(image, entry_at, DirEntry.FIRST_CLUSTER_LOW, cluster & 0xFFFF)


def dir_entry(name, attributes, cluster, size=0):
    """A directory entry of the 11-byte `name` ("F00001     ")."""
    entry = bytearray(DirEntry.SIZE)
    DirEntry.NAME.put(entry, 0, name)
    DirEntry.ATTRIBUTES.put(entry, 0, attributes)
    DirEntry.FIRST_CLUSTER_HIGH.put(entry, 0, cluster >> 16)
    DirEntry.FIRST_CLUSTER_LOW.put(entry, 0, cluster & 0xFFFF)
    DirEntry.FILE_SIZE.put(entry, 0, size)
    return bytes(entry)


def add_long_name(image, fat, entry_at, long_name):
    """Gives the entry at `entry_at` a VFAT long name, as Windows writes one:
    its entries just before the short one, which moves down with those after
    it into the free entries at the end of its folder's cluster."""
    with open(image, "rb") as f:
        f.seek(entry_at)
        short = DirEntry.NAME.get(f.read(DirEntry.SIZE))
    checksum = 0
    for byte in short:
        checksum = (((checksum & 1) << 7) + (checksum >> 1) + byte) & 0xFF
    per_entry = len(LongNameEntry.UNITS)
    units = [ord(c) for c in long_name] + [0]
    units += [0xFFFF] * (-len(units) % per_entry)
    parts = len(units) // per_entry
    slots = bytearray()
    for order in range(parts, 0, -1):
        slot = bytearray(DirEntry.SIZE)
        LongNameEntry.ORDER.put(slot, 0, order | (LongNameEntry.LAST_PART if order == parts else 0))
        LongNameEntry.ATTRIBUTES.put(slot, 0, LongNameEntry.LONG_NAME)
        LongNameEntry.CHECKSUM.put(slot, 0, checksum)
        for field, unit in zip(LongNameEntry.UNITS, units[(order - 1) * per_entry:order * per_entry]):
            field.put(slot, 0, unit)
        slots += slot
    cluster_end = fat.cluster_offset(fat.cluster_of(entry_at) + 1)
    with open(image, "r+b") as f:
        f.seek(entry_at)
        rest = f.read(cluster_end - entry_at)
        assert rest[len(rest) - len(slots):] == bytes(len(slots)), "no free entries left in the folder's cluster"
        f.seek(entry_at)
        f.write(slots + rest[:len(rest) - len(slots)])


def shared_tail_fat32(path, size=100 * MIB, root_clusters=4095, tail_clusters=4000):
    """A FAT32 volume (one sector a cluster) made to be slow to search: its
    root holds a folder entry in every slot of `root_clusters` clusters, each
    folder has a cluster of its own full of deleted entries, and every one of
    them chains into the same tail of `tail_clusters` clusters, also full of
    deleted entries. Returns the 8.3 names of the folders."""
    blank(path, size)
    make_volume(path, 32, size)
    fat = Fat(path, 0)
    per_cluster = fat.cluster_size // DirEntry.SIZE
    folders = root_clusters * per_cluster
    root = list(range(2, 2 + root_clusters))
    own = list(range(root[-1] + 1, root[-1] + 1 + folders))
    tail = list(range(own[-1] + 1, own[-1] + 1 + tail_clusters))
    assert tail[-1] < fat.clusters + 2, "the volume is too small"
    table = bytearray(fat.fat)
    end = 0x0FFFFFFF
    for chain in (root, tail):
        for a, b in zip(chain, chain[1:] + [end]):
            struct.pack_into("<I", table, a * 4, b)
    for cluster in own:
        struct.pack_into("<I", table, cluster * 4, tail[0])
    names = [f"F{i:05d}" for i in range(folders)]
    entries = b"".join(dir_entry(name.ljust(11).encode(), DirEntry.DIRECTORY, c) for name, c in zip(names, own))
    deleted = (bytes([DirEntry.DELETED]) + bytes(DirEntry.SIZE - 1)) * per_cluster
    with open(path, "r+b") as f:
        for copy in range(fat.fats):
            f.seek(fat.fat_start + copy * fat.fat_bytes)
            f.write(table)
        f.seek(fat.cluster_offset(root[0]))
        f.write(entries)
        f.seek(fat.cluster_offset(own[0]))
        f.write(deleted * (len(own) + len(tail)))
    return names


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


def as_raw(image, fmt=None):
    """The raw disk qemu-img reads from `image` (in `fmt`, or the format it
    finds), written beside it."""
    raw = image + ".raw"
    qemu_img("convert", *(["-f", fmt] if fmt else []), "-O", "raw", image, raw)
    return raw


def convert(raw, out, fmt, *options):
    qemu_img("convert", "-f", "raw", "-O", fmt, *options, raw, out)


def vdi_snapshot(vdi, out):
    """A copy of a VDI marked as a differencing one with a parent: qemu-img cannot make one."""
    with open(vdi, "rb") as f:
        data = bytearray(f.read())
    VdiHeader.IMAGE_TYPE.put(data, 0, VdiHeader.DIFFERENCING)
    VdiHeader.PARENT_UUID.put(data, 0, bytes(range(1, 17)))
    with open(out, "wb") as f:
        f.write(data)


def seal(structure, checksum):
    """Sets a VHD footer's or header's checksum field."""
    checksum.put(structure, 0, 0)
    checksum.put(structure, 0, ~sum(structure) & 0xFFFFFFFF)


def vhd_unique_id(vhd):
    with open(vhd, "rb") as f:
        f.seek(-VhdFooter.SIZE, os.SEEK_END)
        return VhdFooter.UNIQUE_ID.get(f.read(VhdFooter.SIZE))


def differencing_child(out, parent_id, size, relative=None, absolute=None, parent_name="base.vhd",
                       unique_id=None):
    """A differencing VHD (what qemu-img cannot make) of a `size`-byte disk,
    holding no block: the footer (and its copy at the start), the dynamic
    header naming the parent by unique id and name, its W2ru and W2ku
    locators' paths (UTF-16 LE, a sector each), and a table of 2 MiB blocks
    all unallocated. Returns the child's unique id."""
    unique_id = unique_id or os.urandom(16)
    header_at, paths_at = VhdFooter.SIZE, VhdFooter.SIZE + VhdHeader.SIZE
    table_at = paths_at + 2 * SECTOR
    entries = -(-size // VHD_BLOCK)
    table = b"\xff" * (-(-entries * 4 // SECTOR) * SECTOR)
    footer = bytearray(VhdFooter.SIZE)
    footer[0:8] = b"conectix"
    struct.pack_into(">I", footer, 8, 2)  # features: reserved
    struct.pack_into(">I", footer, 12, 0x00010000)  # format version
    VhdFooter.DATA_OFFSET.put(footer, 0, header_at)
    footer[28:32] = b"win "  # creator application: one whose size readers take from the footer
    struct.pack_into(">Q", footer, 40, size)  # original size
    VhdFooter.CURRENT_SIZE.put(footer, 0, size)
    cylinders = min(65535, size // SECTOR // (16 * 63))
    struct.pack_into(">HBB", footer, 56, cylinders, 16, 63)
    VhdFooter.DISK_TYPE.put(footer, 0, VhdFooter.DIFFERENCING)
    VhdFooter.UNIQUE_ID.put(footer, 0, unique_id)
    seal(footer, VhdFooter.CHECKSUM)
    header = bytearray(VhdHeader.SIZE)
    VhdHeader.COOKIE.put(header, 0, b"cxsparse")
    VhdHeader.DATA_OFFSET.put(header, 0, 0xFFFFFFFFFFFFFFFF)
    VhdHeader.TABLE_OFFSET.put(header, 0, table_at)
    VhdHeader.VERSION.put(header, 0, 0x00010000)
    VhdHeader.MAX_TABLE_ENTRIES.put(header, 0, entries)
    VhdHeader.BLOCK_SIZE.put(header, 0, VHD_BLOCK)
    VhdHeader.PARENT_UNIQUE_ID.put(header, 0, parent_id)
    VhdHeader.PARENT_NAME.put(header, 0, parent_name.encode("utf-16-be"))
    paths = bytearray(2 * SECTOR)
    located = [(code, path) for code, path in ((VhdLocator.RELATIVE, relative), (VhdLocator.ABSOLUTE, absolute))
               if path]
    for index, (code, path) in enumerate(located):
        data = path.encode("utf-16-le")
        paths[index * SECTOR:index * SECTOR + len(data)] = data
        at = VhdHeader.locator(index)
        VhdLocator.PLATFORM_CODE.put(header, at, code)
        VhdLocator.DATA_SPACE.put(header, at, SECTOR)
        VhdLocator.DATA_LENGTH.put(header, at, len(data))
        VhdLocator.DATA_OFFSET.put(header, at, paths_at + index * SECTOR)
    seal(header, VhdHeader.CHECKSUM)
    with open(out, "wb") as f:
        f.write(footer + header + paths + table + footer)
    return unique_id


def vhd_view(vhd, parents, out):
    """The disk libvhdi reads from `vhd` opened over its chain of `parents`
    (nearest first), written to `out`."""
    script = """
import sys, pyvhdi
files = []
for path in sys.argv[1:-1]:
    f = pyvhdi.file()
    f.open(path)
    files.append(f)
for child, parent in zip(files, files[1:]):
    child.set_parent(parent)
top = files[0]
with open(sys.argv[-1], "wb") as out:
    top.seek_offset(0, 0)
    left = top.get_media_size()
    while left:
        data = top.read_buffer(min(left, 1 << 20))
        out.write(data)
        left -= len(data)
"""
    subprocess.run(["/usr/bin/python3", "-c", script, vhd, *parents, out], check=True, capture_output=True)


def has_libvhdi():
    done = subprocess.run(["/usr/bin/python3", "-c", "import pyvhdi"], capture_output=True)
    return done.returncode == 0


def changed_bytes(before, after):
    """The offsets where two files differ, as `cmp -l` lists them."""
    done = subprocess.run(["cmp", "-l", before, after], capture_output=True, text=True)
    return [int(line.split()[0]) - 1 for line in done.stdout.splitlines()]


def deep_chain_fat16(path, driver, levels):
    """A FAT16 volume of one 512-byte sector a cluster, with `driver` as
    A:\\QOR.EXE and a chain of folders `levels` deep, A:\\DEEP\\SUBDIR\\SUBDIR...,
    one cluster each: far deeper than a DOS path can name."""
    with open(driver, "rb") as f:
        data = f.read()
    size = (levels + len(data) // SECTOR + 4200) * SECTOR + 2 * MIB  # FAT16: at least 4085 clusters
    blank(path, size)
    run("mkfs.fat", "-F", "16", "-s", "1", path, str(size // 1024))
    run("mcopy", "-i", path, driver, "::QOR.EXE")
    run("mmd", "-i", path, "::DEEP")
    fat = Fat(path, 0)
    start = fat.first_free()
    folders = list(range(start, start + levels))
    assert folders[-1] < fat.clusters + 2, "the volume is too small"
    deep_at = entry_offset(path, 0, size, "DEEP")
    table = bytearray(fat.fat)
    with open(path, "r+b") as f:
        f.seek(deep_at)
        deep = f.read(DirEntry.SIZE)
        old = DirEntry.FIRST_CLUSTER_LOW.get(deep)
        struct.pack_into("<H", table, old * 2, 0)
        f.seek(deep_at)
        f.write(dir_entry(b"DEEP       ", DirEntry.DIRECTORY, folders[0]))
        for level, cluster in enumerate(folders):
            parent = folders[level - 1] if level > 0 else 0
            struct.pack_into("<H", table, cluster * 2, 0xFFFF)
            block = dir_entry(b".          ", DirEntry.DIRECTORY, cluster)
            block += dir_entry(b"..         ", DirEntry.DIRECTORY, parent)
            if level + 1 < levels:
                block += dir_entry(b"SUBDIR     ", DirEntry.DIRECTORY, folders[level + 1])
            f.seek(fat.cluster_offset(cluster))
            f.write(block.ljust(fat.cluster_size, b"\0"))
        for copy in range(fat.fats):
            f.seek(fat.fat_start + copy * fat.fat_bytes)
            f.write(table)


def wide_folder_fat16(path, driver, entries):
    """A FAT16 volume holding `driver` as A:\\QOR.EXE and a folder A:\\WIDE of
    `entries` files F00000.BIN, F00001.BIN, ... (no data, one entry each)."""
    size = 64 * MIB
    blank(path, size)
    run("mkfs.fat", "-F", "16", path, str(size // 1024))
    run("mcopy", "-i", path, driver, "::QOR.EXE")
    run("mmd", "-i", path, "::WIDE")
    fat = Fat(path, 0)
    with open(path, "rb") as f:
        wide = DirEntry.FIRST_CLUSTER_LOW.get(f.read(), entry_offset(path, 0, size, "WIDE"))
    body = dir_entry(b".          ", DirEntry.DIRECTORY, wide) + dir_entry(b"..         ", DirEntry.DIRECTORY, 0)
    body += b"".join(dir_entry(f"F{i:05d}  BIN".encode(), 0, 0) for i in range(entries))
    clusters = -(-len(body) // fat.cluster_size)
    chain = [wide] + list(range(fat.first_free(), fat.first_free() + clusters - 1))
    for a, b in zip(chain, chain[1:]):
        fat.set_entry(a, b)
    fat.set_entry(chain[-1], 0xFFFF)
    with open(path, "r+b") as f:
        for i, cluster in enumerate(chain):
            f.seek(fat.cluster_offset(cluster))
            f.write(body[i * fat.cluster_size:(i + 1) * fat.cluster_size].ljust(fat.cluster_size, b"\0"))
