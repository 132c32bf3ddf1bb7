"""Bytes read from a large disk image to reach the driver file inside it:
qor-setup --show beside mtools' mtype of the same file, each counted with strace
(the read and pread64 calls on the image's descriptors).

  2 GiB FAT16    a whole FAT16 volume of 32 KiB clusters
  30 GiB FAT32   a sparse FAT32 volume

Finding a file by its path should read only the boot sector, the FAT sectors
of the chains followed, the folders along the path and the file's last
1024 bytes: a few KiB whatever the image's size. The search (--file IMAGE
alone) reads every folder of the volume as well.

The same 2 GiB FAT16 volume converted by qemu-img into a dynamic qcow2 and a
dynamic VDI beside the raw image: reaching the file through the container's
tables should read only those tables' entries on the way, not the tables
whole and never the data around the file.

Then the search's time and bytes read on a crafted 100 MB FAT32 volume (one
sector a cluster) beside a healthy one of the same size:

  healthy        \\COMM\\QOR.EXE on a fresh volume
  shared tail    65,520 folders in the root, each with a cluster of deleted
                 entries of its own chained into one tail of 4000 clusters of
                 deleted entries: a walk that reads the tail again for each
                 folder runs for minutes; the search must end well under a
                 second, naming the damage

Then the time and peak memory of --list, the search and a save on a FAT16
volume of one 512-byte cluster a folder holding A:\\QOR.EXE and a chain of
32,000 folders A:\\DEEP\\SUBDIR\\SUBDIR...: the search passes over what no
DOS path names, and the save's check of every folder keeps a link to each
folder, never its path; each should end well under a second and 16 MB.

Last, a --files-from list of 10,000 names missing from a folder of 20,000
entries: each folder is taken apart once a run, not once a name.

  image_bench.py SETUP_BIN MAKE_SAMPLE_BIN
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import images  # noqa: E402  (the crafted image is the tests' own)

GIB = 1 << 30
IMAGES = [("2 GiB FAT16", "fat16.img", 16, 2 * GIB - (1 << 20)), ("30 GiB FAT32", "fat32.img", 32, 30 * GIB)]
CRAFTED_SIZE = 100 << 20
ENV = {**os.environ, "MTOOLS_SKIP_CHECK": "1"}


def tool(name):
    return shutil.which(name) or f"/usr/sbin/{name}"


def bytes_read(argv, image, folder, check=True):
    """What `argv` reads from `image`, from an strace -y log."""
    trace = os.path.join(folder, "trace")
    subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=read,pread64", "-e", "signal=none", "-o", trace, *argv],
                   check=check, capture_output=True, env=ENV)
    call = re.compile(r"^\d+ +\w+\(\d+<(.*?)>.*\) = (\d+)$")
    total = 0
    with open(trace, errors="replace") as f:
        for line in f:
            m = call.match(line)
            if m and m.group(1) == image:
                total += int(m.group(2))
    return total


def build(folder, name, fat, size, driver, *mkfs_options):
    image = os.path.join(folder, name)
    with open(image, "wb") as f:
        f.truncate(size)
    subprocess.run([tool("mkfs.fat"), "-F", str(fat), *mkfs_options, image], check=True, capture_output=True)
    subprocess.run(["mmd", "-i", image, "::COMM"], check=True, env=ENV)
    subprocess.run(["mcopy", "-i", image, driver, "::COMM/QOR.EXE"], check=True, env=ENV)
    return image


def search_figures(setup, image, folder):
    """Seconds the search takes (the best of three), and the bytes it reads."""
    argv = [setup, "--get", "com-port", "--file", image]
    seconds = []
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(argv, capture_output=True, env=ENV)
        seconds.append(time.perf_counter() - start)
    # The crafted image is refused: its exit status is 1.
    return min(seconds), bytes_read(argv, image, folder, check=False)


def seconds_and_memory(argv, cwd):
    """The run's seconds and its peak resident memory in MB, as GNU time
    measures it (not this script's memory, which a forked child starts with)."""
    report = os.path.join(cwd, "time.out")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", *argv], cwd=cwd, capture_output=True, env=ENV)
    seconds = time.perf_counter() - start
    with open(report) as f:
        return seconds, int(f.read().split()[-1]) / 1024


def deep_and_wide(setup, driver, folder):
    print(f"\n{'32,000 folders deep':<24}{'seconds':>10}{'peak MB':>10}")
    deep = os.path.join(folder, "deep.img")
    images.deep_chain_fat16(deep, driver, 32000)
    for title, argv in [("--list", ["--list", "--file", "deep.img"]),
                        ("search", ["--get", "com-port", "--file", "deep.img"]),
                        ("save", ["--set", "com-port=2", "--file", "deep.img::A:\\QOR.EXE"])]:
        seconds, peak = seconds_and_memory([setup, *argv], folder)
        print(f"{title:<24}{seconds:>10.3f}{peak:>10.1f}")
    os.remove(deep)

    wide = os.path.join(folder, "wide.img")
    images.wide_folder_fat16(wide, driver, 20000)
    names = os.path.join(folder, "names.list")
    with open(names, "w") as f:
        f.writelines(f"wide.img::A:\\WIDE\\MISS{i:05d}.EXE\n" for i in range(10000))
    seconds, peak = seconds_and_memory([setup, "--set", "com-port=2", "--files-from", "names.list"], folder)
    print(f"{'10,000 names, 1 folder':<24}{seconds:>10.3f}{peak:>10.1f}")
    os.remove(wide)


def main(setup, make_sample):
    folder = tempfile.mkdtemp(prefix="setup-image-bench-")
    try:
        driver = os.path.join(folder, "QOR.EXE")
        subprocess.run([make_sample, driver, "--size", "65536"], check=True)
        print(f"{'image':<14}{'qor-setup --show':>18}{'(search)':>14}{'mtype':>14}  (bytes read from the image)")
        for title, name, fat, size in IMAGES:
            image = os.path.realpath(build(folder, name, fat, size, driver))
            by_path = bytes_read([setup, "--show", "--file", image + "::\\COMM\\QOR.EXE"], image, folder)
            searched = bytes_read([setup, "--show", "--file", image], image, folder)
            mtype = bytes_read(["mtype", "-i", image, "::COMM/QOR.EXE"], image, folder)
            print(f"{title:<14}{by_path:>16,}{searched:>16,}{mtype:>14,}")
            os.remove(image)

        print(f"\n{'container':<14}{'qor-setup --show':>18}{'(search)':>14}  (bytes read from the image)")
        raw = os.path.realpath(build(folder, "fat16.img", 16, IMAGES[0][3], driver))
        for title, name, qemu_format in [("2 GiB raw", None, None), ("2 GiB qcow2", "fat16.qcow2", "qcow2"),
                                         ("2 GiB VDI", "fat16.vdi", "vdi")]:
            image = raw
            if qemu_format:
                image = os.path.join(folder, name)
                subprocess.run(["qemu-img", "convert", "-O", qemu_format, raw, image], check=True)
            by_path = bytes_read([setup, "--show", "--file", image + "::\\COMM\\QOR.EXE"], image, folder)
            searched = bytes_read([setup, "--show", "--file", image], image, folder)
            print(f"{title:<14}{by_path:>16,}{searched:>16,}")
            if image != raw:
                os.remove(image)
        os.remove(raw)

        print(f"\n{'100 MB FAT32':<14}{'search s':>12}{'bytes read':>14}")
        healthy = os.path.realpath(build(folder, "healthy.img", 32, CRAFTED_SIZE, driver, "-s", "1"))
        crafted = os.path.realpath(os.path.join(folder, "shared-tail.img"))
        images.shared_tail_fat32(crafted, CRAFTED_SIZE)
        for title, image in [("healthy", healthy), ("shared tail", crafted)]:
            seconds, read = search_figures(setup, image, folder)
            print(f"{title:<14}{seconds:>12.3f}{read:>14,}")
            os.remove(image)

        deep_and_wide(setup, driver, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:3])
