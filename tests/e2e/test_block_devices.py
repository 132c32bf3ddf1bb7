"""Disk devices, as a memory card in a reader gives them: a whole disk is
read as a raw disk with an MBR, a partition as a volume. Each is a loop
device over an image the real tools built (a partition one of its own, made
with an offset and a size limit, as a container may give no partition
nodes); every save is proved on that image with mtools, fsck.fat and cmp -l,
and every loop device is detached by the test that attached it."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import images
from harness import LAUNCHER, SETUP_BIN, UNDER_TRACER, Session, make_driver, read_bytes, setup_command
from images import SECTOR
from test_images import entry_bytes, file_offsets

DRIVER_SIZE, BLOCK_AT, COM_PORT = 9000, 8100, 38
CHANGES = ["--set", "com-port=2", "--set", "dsz-log-file=C:\\DSZ.LOG"]
# disk.img: C: FAT16 with \COMM\QOR.EXE in a fragmented chain, D: FAT12 with another file only.
C_START, C_SIZE = 2048 * SECTOR, 16384 * SECTOR
D_START, D_SIZE = 18432 * SECTOR, 2048 * SECTOR
TABLE = "start=2048, size=16384, type=6\nstart=18432, size=2048, type=1\n"
DISK_SIZE = 24 * images.MIB
IN_USE = "is in use by another program"
# Other programs that hold a device: one that opened it exclusively, as a
# mounted file system does, and an emulator's lock.
EXCLUSIVE_OPEN = "import os, sys, time; os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL)"
FLOCK = "import fcntl, sys, time; f = open(sys.argv[1], 'rb'); fcntl.flock(f, fcntl.LOCK_EX)"

work = None
driver = b""
no_loop_device = ""  # why this machine gives none, once asked


def losetup(*args):
    return subprocess.run([images.tool("losetup"), *args], capture_output=True, text=True)


def why_no_loop_device(folder):
    """Attaches a scratch file and detaches it again: "" where that works."""
    if not images.has_tool("losetup"):
        return "losetup is not installed"
    scratch = os.path.join(folder, "probe.img")
    images.blank(scratch, images.MIB)
    attached = losetup("-f", "--show", scratch)
    if attached.returncode != 0:
        return attached.stderr.strip() or f"losetup failed ({attached.returncode})"
    losetup("-d", attached.stdout.strip())
    return ""


def setUpModule():
    global work, driver, no_loop_device
    work = tempfile.mkdtemp(prefix="setup-devices-")
    # A save on a device keeps its journal in the user's state folder: here, one of the tests' own.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    no_loop_device = why_no_loop_device(work)
    if no_loop_device or not SETUP_BIN:
        return
    driver = make_driver(os.path.join(work, "QOR.EXE"), size=DRIVER_SIZE, block_at=BLOCK_AT)
    disk = os.path.join(work, "disk.img")
    images.partition(disk, DISK_SIZE, TABLE)
    images.make_volume(disk, 16, C_SIZE, C_START)
    images.make_volume(disk, 12, D_SIZE, D_START)
    images.place_driver(disk, C_START, "COMM", driver)
    services = os.path.join(work, "SERVICES.TXT")
    with open(services, "wb") as f:
        f.write(b"ftp 21/tcp\r\n" * 300)
    images.run("mcopy", "-i", images.volume(disk, D_START), services, "::SERVICES.TXT")


def tearDownModule():
    os.environ.pop("XDG_STATE_HOME", None)
    shutil.rmtree(work, ignore_errors=True)


# The Windows build opens no device, as its manual says; DevicesAsTheManualSays
# holds it to that.
opens_devices = unittest.skipIf(bool(LAUNCHER), "a Windows program opens no device")


def run(*args, cwd):
    return subprocess.run(setup_command(*args), cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)


class DeviceTest(unittest.TestCase):
    def setUp(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        if no_loop_device:
            self.skipTest(f"this machine gives no loop device: {no_loop_device}")
        self.dir = tempfile.mkdtemp(prefix="setup-device-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.image = os.path.join(self.dir, "disk.img")
        shutil.copyfile(os.path.join(work, "disk.img"), self.image)
        self.before = self.image + ".before"
        shutil.copyfile(self.image, self.before)

    def attach(self, *options, image=None, until=None):
        """A loop device over the image (with losetup's `options`), detached
        when the test ends, or when the ExitStack `until` closes."""
        attached = losetup("-f", "--show", *options, image or self.image)
        self.assertEqual(attached.returncode, 0, attached.stderr)
        device = attached.stdout.strip()
        (until.callback if until else self.addCleanup)(self.detach, device)
        return device

    def detach(self, device):
        detached = losetup("-d", device)
        self.assertEqual(detached.returncode, 0, f"{device} stays attached: {detached.stderr}")

    def whole_disk(self, *options, until=None):
        return self.attach(*options, until=until)

    def partition_c(self, *options, until=None):
        """C: as a device of its own."""
        return self.attach("-o", str(C_START), "--sizelimit", str(C_SIZE), *options, until=until)

    def hold(self, device, script, until=None):
        """Another program that holds the device as `script` does, until the
        test ends or the ExitStack `until` closes."""
        holder = subprocess.Popen([sys.executable, "-c", script + "; print('held', flush=True); time.sleep(600)",
                                   device], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        cleanup = until.callback if until else self.addCleanup
        cleanup(holder.stdout.close)
        cleanup(holder.wait)
        cleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), "held\n", "the holder could not take the device")

    def expected_driver(self, *changes):
        """The sample driver as the same changes leave it on the host."""
        host = os.path.join(self.dir, "expected.exe")
        with open(host, "wb") as f:
            f.write(driver)
        subprocess.run(setup_command("--file", "expected.exe", *changes), cwd=self.dir, check=True,
                       capture_output=True)
        return read_bytes(host)

    def assert_only_block_and_entry_changed(self, expected):
        """The image behind the devices holds the driver as `expected`, its
        volume checks clean, and cmp -l finds no byte changed but the block's
        and the date, time and attribute of the driver's entry."""
        self.assertEqual(images.mtype(self.image, C_START, "COMM/QOR.EXE"), expected)
        self.assertEqual(images.fsck(self.image, C_START, C_SIZE), (0, ""))
        offsets = file_offsets(self.image, C_START, "COMM/QOR.EXE")
        allowed = {offsets[i] for i, (a, b) in enumerate(zip(driver, expected)) if a != b}
        allowed |= entry_bytes(self.image, C_START, C_SIZE, "QOR.EXE")
        changed = images.changed_bytes(self.before, self.image)
        self.assertTrue(changed)
        self.assertLessEqual(set(changed), allowed)

    def assert_unchanged(self):
        self.assertEqual(images.changed_bytes(self.before, self.image), [])


class DevicesAsTheManualSays(DeviceTest):
    def test_this_build_reads_a_device_only_where_its_manual_says(self):
        for kind in ["whole disk", "partition"]:
            with self.subTest(device=kind), contextlib.ExitStack() as attached:
                device = (self.whole_disk if kind == "whole disk" else self.partition_c)(until=attached)
                shown = run("--file", device, "--get", "com-port", cwd=self.dir)
                checked = run("--file", device, "--check", "--set", "com-port=2", cwd=self.dir)
                if LAUNCHER:
                    self.assertEqual((shown.returncode, checked.returncode), (1, 1))
                    self.assertTrue(checked.stderr.startswith(f"qor-setup: {device}: "), checked.stderr)
                else:  # read, and it would be changed
                    self.assertEqual((shown.returncode, shown.stdout, checked.returncode), (0, "1\n", 3))
                self.assert_unchanged()


@opens_devices
class SavesOnDevices(DeviceTest):
    def test_the_command_line_finds_and_saves_the_driver_on_a_disk_and_on_a_partition(self):
        expected = self.expected_driver(*CHANGES)
        cases = [
            # device, the path given after it, the path the progress line names
            ("whole disk", "", "C:\\COMM\\QOR.EXE"),
            ("whole disk", "::C:\\COMM\\QOR.EXE", "C:\\COMM\\QOR.EXE"),
            ("partition", "", "A:\\COMM\\QOR.EXE"),
            ("partition", "::/comm/qor.exe", "/comm/qor.exe"),
        ]
        for kind, inner, named in cases:
            with self.subTest(device=kind, path=inner), contextlib.ExitStack() as attached:
                shutil.copyfile(self.before, self.image)
                device = (self.whole_disk if kind == "whole disk" else self.partition_c)(until=attached)
                done = run("--file", device + inner, *CHANGES, cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr),
                                 (0, f"Updating {named} in {device} with new configuration... OK\n"))
                self.assert_only_block_and_entry_changed(expected)
                shown = run("--file", device + inner, "--get", "com-port", "dsz-log-file", cwd=self.dir)
                self.assertEqual((shown.returncode, shown.stdout), (0, "2\nC:\\DSZ.LOG\n"))

    def test_the_full_screen_program_saves_on_a_device(self):
        device = self.whole_disk()
        with Session(self.dir, ["--file", device]) as s:
            s.save_next_com_port()
            self.assertEqual(s.exit_code(timeout=30), 0)
            self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")
        self.assert_only_block_and_entry_changed(self.expected_driver("--set", "com-port=2"))


@opens_devices
@unittest.skipUnless(shutil.which("strace"), "needs strace")
class CutSavesOnDevices(DeviceTest):
    def test_a_save_killed_at_any_write_is_undone_from_the_state_folder_by_the_next_run(self):
        def save(*strace):
            return subprocess.run([*strace, *setup_command("--file", device, *CHANGES)], cwd=self.dir,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                                  env={**os.environ, **UNDER_TRACER})

        log = os.path.join(self.dir, "calls.log")
        with contextlib.ExitStack() as attached:
            device = self.whole_disk(until=attached)
            self.assertEqual(save("strace", "-qq", "-o", log, "-e", "trace=pwrite64").returncode, 0)
        with open(log) as f:
            writes = sum(1 for line in f if line.startswith("pwrite64("))
        self.assertGreaterEqual(writes, 3)
        journals = os.path.join(os.environ["XDG_STATE_HOME"], "qor-setup")
        for when in range(1, writes + 1):
            # Attached anew each time, so that no page of the device's cache outlives the copy.
            with self.subTest(killed_at_write=when), contextlib.ExitStack() as attached:
                shutil.copyfile(self.before, self.image)
                device = self.whole_disk(until=attached)
                cut = save("strace", "-qq", "-o", "/dev/null", "-e", f"inject=pwrite64:signal=KILL:when={when}")
                self.assertEqual(cut.returncode, -9, cut.stderr)
                self.assertEqual(len(os.listdir(journals)), 1)
                shown = run("--file", device, "--get", "com-port", cwd=self.dir)
                self.assertEqual((shown.returncode, shown.stdout), (0, "1\n"), shown.stderr)
                self.assertIn(f"qor-setup: {device}: an earlier save was cut short", shown.stderr)
                self.assertIn(journals + "/device-", shown.stderr)
                self.assertEqual(os.listdir(journals), [])
                attached.close()
                self.assert_unchanged()


@opens_devices
class RefusesWhatItMustNotChange(DeviceTest):
    def test_a_device_another_program_holds_is_refused_before_any_edit_and_still_read(self):
        holders = [
            ("exclusive open", "whole disk", EXCLUSIVE_OPEN, IN_USE),
            ("exclusive open", "partition", EXCLUSIVE_OPEN, IN_USE),
            ("lock", "whole disk", FLOCK, IN_USE + " (is an emulator running it?)"),
        ]
        with open(os.path.join(self.dir, "node.conf"), "w") as f:
            f.write("com-port = 3\n")
        for how, kind, script, why in holders:
            with self.subTest(holder=how, device=kind), contextlib.ExitStack() as held:
                device = (self.whole_disk if kind == "whole disk" else self.partition_c)(until=held)
                self.hold(device, script, until=held)
                for args in (["--set", "com-port=2"], ["--apply", "node.conf"], ["--check", "--set", "com-port=2"]):
                    done = run("--file", device, *args, cwd=self.dir)
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (1, "", f"qor-setup: {device}: {why}\n"), args)
                with Session(self.dir, ["--file", device]) as s:
                    self.assertEqual(s.exit_code(timeout=30), 1)
                    self.assertEqual(s.stderr(), f"Attempting to read QOR.EXE file... ERROR!\n"
                                                 f"qor-setup: {device}: {why}\n")
                shown = run("--file", device, "--get", "com-port", cwd=self.dir)
                self.assertEqual((shown.returncode, shown.stdout), (0, "1\n"))
                self.assert_unchanged()

    def test_a_device_another_program_takes_during_the_edit_is_not_written(self):
        device = self.whole_disk()
        with Session(self.dir, ["--file", device]) as s:
            s.wait_for("Quit and save settings", timeout=30)
            self.hold(device, EXCLUSIVE_OPEN)
            s.save_next_com_port()
            self.assertEqual(s.exit_code(timeout=30), 1)
            self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ERROR!\n"
                                         f"qor-setup: {device}: {IN_USE}; nothing was written\n")
        self.assert_unchanged()

    def test_a_block_another_program_changed_on_the_device_is_not_written_over(self):
        device = self.partition_c()
        com_port_at = file_offsets(self.image, C_START, "COMM/QOR.EXE")[BLOCK_AT + COM_PORT]
        with Session(self.dir, ["--file", device]) as s:
            s.wait_for("Quit and save settings", timeout=30)
            fd = os.open(device, os.O_RDWR)  # another program, through the same device
            try:
                os.pwrite(fd, b"\x04", com_port_at - C_START)
                os.fsync(fd)
            finally:
                os.close(fd)
            s.save_next_com_port()
            self.assertEqual(s.exit_code(timeout=30), 1)
            self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ERROR!\n"
                                         f"qor-setup: {device}: was changed by another program since it was "
                                         "read; nothing was written\n")
        self.assertEqual(images.changed_bytes(self.before, self.image), [com_port_at])

    def test_a_read_only_device_is_refused_before_any_edit(self):
        device = self.whole_disk("-r")
        done = run("--file", device, "--set", "com-port=2", cwd=self.dir)
        self.assertEqual((done.returncode, done.stderr), (1, f"qor-setup: {device}: is a read-only device\n"))
        self.assertEqual(run("--file", device, "--get", "com-port", cwd=self.dir).stdout, "1\n")
        self.assert_unchanged()

    def test_a_device_without_a_disk_image_on_it_is_not_a_driver_file(self):
        blank = os.path.join(self.dir, "blank.img")
        images.blank(blank, images.MIB)
        device = self.attach(image=blank)
        for given, why in [(device, "is a disk device with neither an MBR partition table nor a FAT volume on it"),
                           (device + "::C:\\QOR.EXE", "it is not a disk image")]:
            with self.subTest(given=given):
                done = run("--file", given, "--set", "com-port=2", cwd=self.dir)
                self.assertEqual((done.returncode, done.stderr), (1, f"qor-setup: {device}: {why}\n"))
        self.assertEqual(read_bytes(blank), bytes(images.MIB))


# Another program that keeps the device open after reading all of it, so
# that the system keeps what it read in its cache.
READ_AND_KEEP_OPEN = ("import os, sys, time; fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                      "while os.read(fd, 1 << 20): pass")


@opens_devices
class ReadsTheDiskPastTheCache(DeviceTest):
    def test_a_change_made_by_another_road_survives_a_change_on_a_device_held_open(self):
        # The first change reaches the bytes by another road than the device
        # a reader holds open: the image file itself, or the whole disk under
        # a partition; the second, on the held device, must keep it.
        roads = [
            ("image file, then whole disk", lambda attached: self.image, self.whole_disk),
            ("image file, then whole disk that reads it with direct I/O", lambda attached: self.image,
             lambda until: self.whole_disk("--direct-io=on", until=until)),
            ("whole disk, then partition", lambda attached: self.whole_disk(until=attached), self.partition_c),
        ]
        for road, first_file, held_device in roads:
            with self.subTest(road=road), contextlib.ExitStack() as attached:
                shutil.copyfile(self.before, self.image)
                device = held_device(until=attached)
                self.hold(device, READ_AND_KEEP_OPEN, until=attached)
                first = first_file(attached)
                for given, change in [(first, "com-port=3"), (device, "colour.shadow=0F")]:
                    done = run("--file", given, "--set", change, cwd=self.dir)
                    self.assertEqual(done.returncode, 0, done.stderr)
                shown = run("--file", self.image, "--get", "com-port", "colour.shadow", cwd=self.dir)
                self.assertEqual((shown.returncode, shown.stdout), (0, "3\n0F\n"))
                self.assert_only_block_and_entry_changed(
                    self.expected_driver("--set", "com-port=3", "--set", "colour.shadow=0F"))


def why_no_fuse_mount():
    if not os.path.exists("/dev/fuse"):
        return "this machine has no /dev/fuse"
    for name in ("fusefat", "fusermount"):
        if not shutil.which(name):
            return f"{name} is not installed"
    return ""


@opens_devices
class RefusesWhatIsMountedOutOfSight(DeviceTest):
    """Mounts an exclusive open of the device does not meet: a file system in
    user space, which opens the device as any program does, and a loop device
    over the image file."""

    def mount_point(self, name):
        point = os.path.join(self.dir, name)
        os.mkdir(point)
        return point

    def mount(self, unmount, *command):
        """Runs the mount `command`, undone by `unmount` when the test ends;
        skips the test where this machine lets no file system be mounted."""
        mounted = subprocess.run(command, capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"{command[0]} could not mount: {mounted.stderr.strip()}")
        self.addCleanup(images.run, *unmount)

    def assert_refused(self, given, why, before):
        """Every change refused with `why`, before any edit too, while --get
        still reads; no byte of the image changed."""
        named = given.split("::")[0]
        for args in (["--set", "com-port=2"], ["--check", "--set", "com-port=2"]):
            done = run("--file", given, *args, cwd=self.dir)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (1, "", f"qor-setup: {named}: {why}\n"))
        with Session(self.dir, ["--file", given]) as s:
            self.assertEqual(s.exit_code(timeout=30), 1)
            self.assertEqual(s.stderr(), f"Attempting to read QOR.EXE file... ERROR!\nqor-setup: {named}: {why}\n")
        shown = run("--file", given, "--get", "com-port", cwd=self.dir)
        self.assertEqual((shown.returncode, shown.stdout), (0, "1\n"))
        self.assertEqual(images.changed_bytes(before, self.image), [])

    def test_a_partition_a_user_space_file_system_names_is_refused_by_every_road(self):
        why_not = why_no_fuse_mount()
        if why_not:
            self.skipTest(why_not)
        partition = self.partition_c()
        whole = self.whole_disk()
        point = self.mount_point("c")
        self.mount(["fusermount", "-u", point], "fusefat", "-o", f"rw+,fsname={partition}", partition, point)
        # What the mount itself wrote is no refusal's doing.
        mounted = os.path.join(self.dir, "mounted.img")
        shutil.copyfile(self.image, mounted)
        on = f"mounted on {point}; unmount it first"
        for given, why in [(partition, "is " + on),
                           (whole, f"shares its file with {partition}, which is {on}"),
                           (self.image + "::C:\\COMM\\QOR.EXE", f"is attached to {partition}, which is {on}")]:
            with self.subTest(given=given):
                self.assert_refused(given, why, mounted)

    def test_an_image_file_whose_loop_device_the_kernel_mounted_is_refused_by_every_road(self):
        if not images.has_tool("mke2fs"):
            self.skipTest("mke2fs is not installed")
        # D: made a volume this kernel mounts, its own loop device as a
        # partition's; QOR.EXE on C: is what the runs would change.
        images.run("mke2fs", "-q", "-F", "-t", "ext2", "-E", f"offset={D_START}", self.image, str(D_SIZE // 1024))
        drive_d = self.attach("-o", str(D_START), "--sizelimit", str(D_SIZE))
        point = self.mount_point("d")
        self.mount(["umount", point], "mount", "-t", "ext2", drive_d, point)
        shutil.copyfile(self.image, self.before)  # after the mount's own writes
        whole = self.whole_disk()
        on = f"mounted on {point}; unmount it first"
        for given, why in [(self.image + "::C:\\COMM\\QOR.EXE", f"is attached to {drive_d}, which is {on}"),
                           (whole, f"shares its file with {drive_d}, which is {on}")]:
            with self.subTest(given=given):
                self.assert_refused(given, why, self.before)


class OtherDevicesStayRefused(unittest.TestCase):
    def test_a_character_device_is_neither_a_driver_file_nor_an_image(self):
        if not SETUP_BIN:
            self.skipTest("needs SETUP_BIN")
        for given in ["/dev/null", "/dev/null::C:\\QOR.EXE", "/dev/zero"]:
            with self.subTest(given=given):
                done = run("--file", given, "--set", "com-port=2", cwd=work)
                named = f"qor-setup: {given.split('::')[0]}: "
                # A Windows program meets a Linux device only through wine, which says what it says.
                self.assertEqual((done.returncode, done.stderr if not LAUNCHER else done.stderr[:len(named)]),
                                 (1, named + "is not a regular file\n" if not LAUNCHER else named))


if __name__ == "__main__":
    unittest.main()
