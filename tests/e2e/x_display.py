"""A virtual X display (Xvfb) for the tests in real terminal emulators: the
display itself, one terminal window on it driven with xdotool, and its
screenshots (ImageMagick's import) read as pixels of a grid of cells."""

import ctypes
import os
import select
import signal
import subprocess
import time

TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool", "import": "imagemagick"}
SCREEN = (1280, 1024)


def end_with_parent():
    """Run in a child before it starts: the kernel sends it SIGTERM when the
    test run that started it ends, however that ends (a time-out's kill
    included), so no display or terminal outlives its run."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)


class VirtualDisplay:
    """Xvfb on the first free display number, which it picks itself and
    reports (-displayfd), so parallel runs never meet."""

    def __init__(self, folder, timeout=20.0):
        read_end, write_end = os.pipe()
        with open(os.path.join(folder, "xvfb.log"), "wb") as log:
            self.process = subprocess.Popen(
                # -noreset: an X server resets when its last client leaves, and
                # a terminal that connects meanwhile finds no display.
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=end_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.time() + timeout
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    self.close()
                    raise AssertionError(f"Xvfb gave no display number; see {folder}/xvfb.log")
                number += chunk
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Picture:
    """A screenshot: its size and its pixels as (r, g, b)."""

    def __init__(self, ppm):
        fields, at = [], 0
        while len(fields) < 4:  # P6, width, height, largest value; '#' starts a comment
            while ppm[at:at + 1].isspace():
                at += 1
            if ppm[at:at + 1] == b"#":
                at = ppm.index(b"\n", at)
                continue
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        assert fields[0] == b"P6" and fields[3] == b"255", f"an 8-bit PPM, not {fields}"
        self.ppm = ppm
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[at + 1:]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def area(self, x, y, width, height):
        """The rows of pixels of a rectangle."""
        return [[self.pixel(x + i, y + j) for i in range(width)] for j in range(height)]

    def where(self, colour):
        """Every (x, y) in the colour."""
        wanted = bytes(colour)
        found, at = [], self.pixels.find(wanted)
        while at != -1:
            if at % 3 == 0:
                found.append(((at // 3) % self.width, (at // 3) // self.width))
            at = self.pixels.find(wanted, at + 1)
        return found

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.ppm)


class Cells:
    """Where the terminal's cells lie in its window: the top left corner of
    the first cell and the size of one, as measured on a screenshot."""

    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height

    def box(self, row, column):
        """(x, y, width, height) of a cell, rows and columns from 1."""
        return (self.left + (column - 1) * self.width, self.top + (row - 1) * self.height, self.width, self.height)

    def point(self, row, column, across=0.5, down=0.5):
        x, y, width, height = self.box(row, column)
        return x + int(across * width), y + int(down * height)

    def __repr__(self):
        return f"cells of {self.width}x{self.height} pixels from ({self.left}, {self.top})"


class TerminalWindow:
    """One terminal emulator on the display, started in its own process
    group and found by the name it gives its window."""

    def __init__(self, command, env, log, name, timeout=30.0):
        self.env = env
        self.log = log
        with open(log, "wb") as out:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                            start_new_session=True, preexec_fn=end_with_parent)
        try:
            self.window = self._find(name, timeout)
        except BaseException:
            self.close()
            raise
        # The one window on a display with no window manager: typed keys go
        # where the focus is set, and the terminal draws its focused cursor.
        # The pointer waits outside, where nothing shows it or reacts to it.
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1))

    def _find(self, name, timeout):
        deadline = time.time() + timeout
        while True:
            found = self._xdotool("search", "--onlyvisible", "--classname", f"^{name}$", check=False).split()
            if found:
                return found[0]
            self.check_running()
            if time.time() > deadline:
                raise AssertionError(f"no window named {name} in {timeout:.0f} s")
            time.sleep(0.1)

    def _xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"xdotool {args[0]} failed: {done.stderr.strip()}")
        return done.stdout

    def check_running(self):
        if self.process.poll() is not None:
            with open(self.log, errors="replace") as f:
                raise AssertionError(f"the terminal ended ({self.process.returncode}): {f.read()[-2000:]}")

    def keys(self, *names):
        """Types keys by their X names (Return, Escape, Up, End, n, ...)."""
        self._xdotool("key", "--delay", "50", *names)

    def size(self):
        """The window's (width, height) in pixels."""
        values = dict(line.split("=", 1) for line in self._xdotool("getwindowgeometry", "--shell", self.window).split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def resize(self, width, height):
        self._xdotool("windowsize", self.window, str(width), str(height))

    def screenshot(self):
        self.check_running()
        done = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"], env=self.env, capture_output=True)
        if done.returncode != 0:
            raise AssertionError(f"import failed: {done.stderr.decode(errors='replace').strip()}")
        return Picture(done.stdout)

    def close(self):
        """Ends the terminal and what runs in it: its process group."""
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
