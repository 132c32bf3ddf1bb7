"""Runs setup and dialog's three-item menu side by side in pseudo-terminals
of 80x25 and prints, for each:

  first frame    time from start to the last byte of the first full frame
                 (median of several starts, the two programs in turn), its
                 bytes, its SGR sequences, the write() calls up to the first
                 that clears the screen (taking the terminal and drawing the
                 first screen), and all write() calls until the menu shows
                 (start-up writes, with each console line a program shows
                 while it loads)
  marker move    bytes and write() calls for one press of Down, on each
                 screen that has a marker (mean over several presses)
  colour step    bytes for one colour step in the colour editor, beside the
                 number of cells whose colour changed
  idle           processor time used over 5 idle seconds, and the process
                 state meanwhile (S: blocked, waiting for input)
  peak memory    peak resident set size (VmHWM)

then the ratios setup/dialog. write() calls are counted with strace in a
separate run, so that tracing does not slow the timed one.

Then setup's bytes again with direct colour on (COLORTERM=truecolor: the PC's
own display colours as 24-bit colour) beside the terminal's palette: the
first frame, its SGR sequences, a marker move on each screen and a colour
step.

Then the budget, from starts of setup, a near-minimal ncurses menu (one
screen, a marker on three rows) and a floor program (it starts in the
pseudo-terminal and writes one byte) taken in turn in the same run:

  first frame    setup's main menu beside the floor's one byte
  peak memory    setup's, walking its three screens, beside the menu's,
                 moving its marker

each the median over the starts, and the ratios. Figures only: what they
should be is written beside them.

  terminal_bench.py SETUP_BIN MAKE_SAMPLE_BIN MINIMAL_MENU_BIN FLOOR_BIN
"""

import fcntl
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 25, 80
SGR = re.compile(rb"\x1b\[[0-9;]*m")
CLEAR = r"\33[2J"    # clear as strace shows it (xterm's clear ends with it)
QUIET = 0.25          # no output for this long ends a frame
DOWN = b"\x1bOB"      # Down as a terminal in keypad mode sends it
MOVES = 6             # a multiple of 3: the menus come back to their first item
STARTS = 7
BUDGET_STARTS = 9     # of each program, in turn
IDLE_SECONDS = 5
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color", "LANG": "C.UTF-8",
       "LC_ALL": "C.UTF-8", "HOME": os.environ.get("HOME", "/tmp")}

DIALOG = ["dialog", "--menu", "QOr Protocol Setup v1.10", "12", "40", "3",
          "1", "Change default options", "2", "Adjust screen colors", "3", "Quit and save settings"]


class Run:
    """One program in its own pseudo-terminal; every chunk of output is kept
    with the time it arrived."""

    def __init__(self, argv, cwd, trace=None, env=None):
        if trace:
            argv = ["strace", "-f", "-qq", "-ttt", "-y", "-s", "65536", "-e", "trace=write,writev,pwrite64",
                    "-e", "signal=none", "-o", trace, *argv]
        self.started = time.time()
        self.pid, self.fd = os.forkpty()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(cwd)
                os.execvpe(argv[0], argv, {**ENV, **(env or {})})
            finally:
                os._exit(127)

    def collect(self, timeout=5.0):
        """Output until the program has been quiet for QUIET seconds: (bytes, time of the last byte)."""
        data, last = b"", None
        deadline = time.time() + timeout
        while True:
            wait = QUIET if data else max(0.0, deadline - time.time())
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                return data, last
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return data, last
            if not chunk:
                return data, last
            data, last = data + chunk, time.time()

    def send(self, keys):
        sent = time.time()
        os.write(self.fd, keys)
        return sent

    def program_pid(self, name):
        """The pid of the measured program (strace's child when traced)."""
        for _ in range(100):
            pids = [self.pid] + subprocess.run(["pgrep", "-P", str(self.pid)], capture_output=True,
                                               text=True).stdout.split()
            for pid in pids:
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        if f.read().strip() == name:
                            return int(pid)
                except OSError:
                    pass
            time.sleep(0.01)
        raise RuntimeError(f"{name} not found")

    def end(self, pid=None):
        """Ends the program (`pid`, when strace runs it) and waits for the run."""
        try:
            os.kill(pid or self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        while True:
            ready, _, _ = select.select([self.fd], [], [], 2)
            try:
                if not ready or not os.read(self.fd, 65536):
                    break
            except OSError:
                break
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), fields[0]


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))


class Program:
    def __init__(self, name, argv, cwd, ready, screens, env=None):
        """`screens`: (name, keys that open it from the first frame, keys that leave it);
        `env`: added to the environment the program gets."""
        self.name, self.argv, self.cwd, self.ready, self.screens = name, argv, cwd, ready, screens
        self.env = env or {}
        self.figures = {}

    def open(self):
        """Starts the program: its run, and the time to its first frame."""
        run = Run(self.argv, self.cwd, env=self.env)
        data, last = run.collect()
        assert self.ready in data, f"{self.name}: no first frame"
        return run, last - run.started

    def start(self):
        """One start: the time to the first frame, and the peak memory once
        every screen has been walked."""
        run, first_frame = self.open()
        self.walk(run)
        peak = peak_rss_kib(run.pid)
        run.end()
        return first_frame, peak

    def walk(self, run):
        for _, enter, leave in self.screens:
            for keys in [enter] + [DOWN] * MOVES + [leave]:
                if keys:
                    run.send(keys)
                    run.collect()

    def measure(self, trace=None, idle=True):
        """Walks the screens: the first frame, then MOVES presses of Down on
        each. Returns the phases as (name, start, end, bytes)."""
        run = Run(self.argv, self.cwd, trace, self.env)
        data, last = run.collect()
        assert self.ready in data, f"{self.name}: no first frame"
        phases = [("first frame", run.started, last, len(data))]
        if not trace:
            self.figures["first frame SGR sequences"] = len(SGR.findall(data))
        pid = run.program_pid(self.argv[0].rsplit("/", 1)[-1])
        for screen, enter, leave in self.screens:
            if enter:
                run.send(enter)
                run.collect()
            for _ in range(MOVES):
                sent = run.send(DOWN)
                data, last = run.collect()
                phases.append((screen, sent, last or sent, len(data)))
            if leave:
                run.send(leave)
                run.collect()
        if not trace and idle:
            self.idle(run, pid)
            self.figures["peak memory KiB"] = peak_rss_kib(pid)
        run.end(pid)
        return phases

    def idle(self, run, pid):
        before, _ = cpu_seconds(pid)
        states = set()
        deadline = time.time() + IDLE_SECONDS
        while time.time() < deadline:
            states.add(cpu_seconds(pid)[1])
            time.sleep(0.25)
        after, _ = cpu_seconds(pid)
        self.figures["idle cpu ms"] = (after - before) * 1000
        self.figures["idle state"] = "".join(sorted(states))

    def count_bytes(self, idle=True):
        phases = self.measure(idle=idle)
        self.figures["first frame bytes"] = phases[0][3]
        for screen, *_ in self.screens:
            sizes = [size for name, _, _, size in phases if name == screen]
            self.figures[f"move bytes: {screen}"] = statistics.mean(sizes)

    def count(self):
        self.count_bytes()
        with tempfile.TemporaryDirectory() as tmp:
            trace = os.path.join(tmp, "trace")
            phases = self.measure(trace)
            writes = terminal_writes(trace)
        start_up = [text for t, text in writes if t <= phases[0][2]]
        self.figures["start-up writes"] = len(start_up)
        clears = [i for i, text in enumerate(start_up) if CLEAR in text]
        self.figures["first frame writes"] = clears[0] + 1 if clears else len(start_up)
        for screen, *_ in self.screens:
            counts = [sum(1 for t, _ in writes if start <= t <= end) for name, start, end, _ in phases if name == screen]
            self.figures[f"move writes: {screen}"] = statistics.mean(counts)


def terminal_writes(trace):
    """The write() calls that went to a terminal, from an strace log: their
    times, and each call's line as strace shows it."""
    writes = []
    call = re.compile(r"^\d+ +([\d.]+) (write|writev|pwrite64)\(\d+</dev/pts/")
    with open(trace, errors="replace") as f:
        for line in f:
            m = call.match(line)
            if m:
                writes.append((float(m.group(1)), line))
    return writes


def colour_step(setup_bin, workdir, env=None):
    """Bytes for one colour step, and the cells whose colour it changed, seen
    through tmux (which keeps the screen as a terminal would)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    import harness
    s = harness.Session(workdir, binary=setup_bin, record=True, env=env)
    try:
        s.wait_for("Quit and save settings")
        s.keys("Down", "Enter")
        s.wait_for("Modem lights (lit)")
        s.settle()
        before, sent = s.cells(), len(s.output())
        s.keys("Enter")  # the marked colour's foreground, one step on
        s.wait_for(lambda _: s.cells() != before)
        s.settle()
        after = s.cells()
        changed = sum(1 for r in range(ROWS) for c in range(COLUMNS)
                      if style(before, r, c) != style(after, r, c))
        return len(s.output()) - sent, changed
    finally:
        s.close()


def style(rows, r, c):
    cell = rows[r][c] if r < len(rows) and c < len(rows[r]) else None
    return None if cell is None else (cell.char, cell.fg, cell.bg, cell.bold, cell.blink, cell.reverse)


def first_frame_times(programs):
    """The median time to each program's first frame, over STARTS starts
    taken in turn, so that whatever else the machine does falls on all alike."""
    times = {program.name: [] for program in programs}
    for _ in range(STARTS):
        for program in programs:
            run, first_frame = program.open()
            times[program.name].append(first_frame)
            run.end()
    for program in programs:
        program.figures["first frame ms"] = statistics.median(times[program.name]) * 1000


def budget(programs):
    """Starts each program BUDGET_STARTS times, in turn, each round from
    the next; the medians of the times to the first frame and the peaks."""
    samples = {program.name: [] for program in programs}
    for round_ in range(BUDGET_STARTS):
        turn = programs[round_ % len(programs):] + programs[:round_ % len(programs)]
        for program in turn:
            samples[program.name].append(program.start())
    return {name: (statistics.median(t for t, _ in runs) * 1000, statistics.median(p for _, p in runs))
            for name, runs in samples.items()}


def print_budget(figures):
    setup, menu, floor = figures["setup"], figures["minimal menu"], figures["floor"]
    print()
    print(f"{'budget (median of %d starts)' % BUDGET_STARTS:30} {'setup':>10} {'menu':>10} {'floor':>10} {'ratio':>13}   target")
    print(f"{'first frame ms':30} {setup[0]:>10.1f} {menu[0]:>10.1f} {floor[0]:>10.1f} {setup[0] / floor[0]:>13.2f}"
          f"   setup/floor at most 1.50")
    print(f"{'peak memory KiB':30} {setup[1]:>10.0f} {menu[1]:>10.0f} {floor[1]:>10.0f} {setup[1] / menu[1]:>13.2f}"
          f"   setup/menu at most 1.00")


def print_figures(setup, dialog, step_bytes, step_cells):
    rows = [
        ("first frame ms", "first frame ms", "%.1f", "no more than dialog's"),
        ("first frame bytes", "first frame bytes", "%d", ""),
        ("first frame writes", "first frame writes", "%d", "1"),
        ("start-up writes", "start-up writes", "%d", "one more for each console line"),
        ("first frame SGR sequences", "first frame SGR sequences", "%d", "one per colour change"),
        ("move bytes: main menu", "move bytes: menu", "%.1f", "at most 20 (dialog's menu about 126)"),
        ("move writes: main menu", "move writes: menu", "%.1f", "1"),
        ("move bytes: options screen", None, "%.1f", "at most 20"),
        ("move writes: options screen", None, "%.1f", "1"),
        ("move bytes: colour editor", None, "%.1f", "at most 20"),
        ("move writes: colour editor", None, "%.1f", "1"),
        ("idle cpu ms", "idle cpu ms", "%.0f", "0, blocked (S)"),
        ("idle state", "idle state", "%s", ""),
        ("peak memory KiB", "peak memory KiB", "%d", "no more than dialog's"),
    ]
    print(f"{'figure':30} {'setup':>10} {'dialog':>10} {'setup/dialog':>13}   target")
    for setup_key, dialog_key, fmt, target in rows:
        mine = setup.figures[setup_key]
        theirs = dialog.figures.get(dialog_key) if dialog_key else None
        ratio = ""
        if isinstance(mine, (int, float)) and isinstance(theirs, (int, float)) and theirs:
            ratio = "%.2f" % (mine / theirs)
        print(f"{setup_key:30} {fmt % mine:>10} {(fmt % theirs) if theirs is not None else '-':>10} {ratio:>13}   {target}")
    print(f"{'colour step bytes':30} {step_bytes:>10} {'-':>10} {'':>13}   "
          f"no more than its {step_cells} changed cells need")


DIRECT_COLOUR = {"COLORTERM": "truecolor"}
# The figures that direct colour changes, and what they should be.
DIRECT_ROWS = [
    ("first frame bytes", "%d", ""),
    ("first frame SGR sequences", "%d", "the same: one per colour change"),
    ("move bytes: main menu", "%.1f", "about 20: one move as many as the palette's"),
    ("move bytes: options screen", "%.1f", "about 20"),
    ("move bytes: colour editor", "%.1f", "about 20"),
    ("colour step bytes", "%d", "no more than its changed cells need"),
]


def print_direct_colour(palette, direct):
    print()
    print(f"{'setup, COLORTERM=truecolor':30} {'palette':>10} {'direct':>10} {'direct/palette':>14}  target")
    for key, fmt, target in DIRECT_ROWS:
        mine, theirs = direct[key], palette[key]
        print(f"{key:30} {fmt % theirs:>10} {fmt % mine:>10} {mine / theirs:>14.2f}  {target}")


def main():
    setup_bin, make_sample, menu_bin, floor_bin = (os.path.abspath(p) for p in sys.argv[1:5])
    if not shutil.which("dialog") or not shutil.which("strace"):
        sys.exit("the benchmark needs dialog and strace (tools/install-deps)")
    with tempfile.TemporaryDirectory(prefix="setup-bench-") as workdir:
        subprocess.run([make_sample, os.path.join(workdir, "QOR.EXE")], check=True)
        setup = Program("setup", [setup_bin], workdir, "ESC - quit and save".encode(), [
            ("main menu", b"", b""),
            ("options screen", b"\r", b"\x1b"),
            ("colour editor", DOWN + b"\r", b"\x1b"),
        ])
        dialog = Program("dialog", DIALOG, workdir, b"Cancel", [("menu", b"", b"")])
        print("measuring the first frames...", file=sys.stderr)
        first_frame_times([setup, dialog])
        for program in (setup, dialog):
            print(f"measuring {program.name}...", file=sys.stderr)
            program.count()
        step_bytes, step_cells = colour_step(setup_bin, workdir)
        setup.figures["colour step bytes"] = step_bytes
        print("measuring setup with direct colour...", file=sys.stderr)
        direct = Program("setup, direct colour", setup.argv, workdir, setup.ready, setup.screens, DIRECT_COLOUR)
        direct.count_bytes(idle=False)
        direct.figures["colour step bytes"] = colour_step(setup_bin, workdir, DIRECT_COLOUR)[0]
        print("measuring the budget...", file=sys.stderr)
        menu = Program("minimal menu", [menu_bin], workdir, b"ESC - quit and save", [("menu", b"", b"")])
        floor = Program("floor", [floor_bin], workdir, b"x", [])
        figures = budget([setup, menu, floor])
    print_figures(setup, dialog, step_bytes, step_cells)
    print_direct_colour(setup.figures, direct.figures)
    print_budget(figures)


if __name__ == "__main__":
    main()
