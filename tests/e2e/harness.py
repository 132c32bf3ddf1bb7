"""Runs the real setup binary in a real pseudo-terminal (tmux) and reads back
its screen, its colours, its exit code and the driver file."""

import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest
import uuid

SETUP_BIN = os.environ.get("SETUP_BIN", "")
MAKE_SAMPLE_BIN = os.environ.get("MAKE_SAMPLE_BIN", "")
# A library that holds the program's fsync while a file exists (a slow disk).
FSYNC_GATE_LIB = os.environ.get("FSYNC_GATE_LIB", "")
# A library that fails the program's reads or writes of the terminal while a file exists.
TERMINAL_FAULTS_LIB = os.environ.get("TERMINAL_FAULTS_LIB", "")
# What runs the binaries when they are not this system's own: "wine" for the
# Windows build. The tests then check the program's behaviour through it; the
# parts of the terminal contract it cannot show are skipped.
LAUNCHER = shlex.split(os.environ.get("SETUP_LAUNCHER", ""))
# What the program is run with under strace: a sanitized build's leak checker
# cannot work under a tracer and would abort the run (the same runs without
# the tracer still check for leaks).
UNDER_TRACER = {"ASAN_OPTIONS": ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0")))}


def setup_command(*args):
    """The command line that runs setup with these arguments."""
    return [*LAUNCHER, SETUP_BIN, *args]


def terminal_contract(reason):
    """Marks a test of the terminal build's own contract, skipped through a
    launcher; the console platform's unit tests cover the same rules."""
    return unittest.skipIf(bool(LAUNCHER), f"terminal contract, not visible through {' '.join(LAUNCHER)}: {reason}")


BLOCK_SIZE = 240
# What the shell prints after the program ends, to see the terminal's state.
END_MARK = "[setup ended]"


def make_driver(path, size=8192, block_at=None):
    """Writes a sample driver file; returns its bytes."""
    args = [*LAUNCHER, MAKE_SAMPLE_BIN, path, "--size", str(size)]
    if block_at is not None:
        args += ["--block-at", str(block_at)]
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


COMPLETIONS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "completions"))


def completed_in_bash(lines, cwd=None):
    """Types each line into a real interactive bash with the completion
    loaded, then Tab and Enter; a stand-in for qor-setup prints the line as
    completed. The completion runs the real program (--list) from PATH, with
    the built one's folder first."""
    setup = 'qor-setup() { printf "COMPLETED: %s\\n" "$*"; }'
    script = "".join(f"{line}\t\n" for line in [f"source {shlex.quote(COMPLETIONS)}/qor-setup.bash; {setup}", *lines])
    path = os.pathsep.join(filter(None, [os.path.dirname(SETUP_BIN), os.environ.get("PATH", "")]))
    leader, follower = pty.openpty()
    with subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=follower, stdout=follower, stderr=follower,
                          cwd=cwd, env={**os.environ, "INPUTRC": "/dev/null", "TERM": "dumb", "PS1": "$ ", "PATH": path},
                          start_new_session=True) as shell:
        os.close(follower)
        os.write(leader, (script + "exit\n").encode())
        output = b""
        deadline = time.monotonic() + 30
        while shell.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([leader], [], [], 0.1)
            if ready:
                try:
                    output += os.read(leader, 4096)
                except OSError:
                    break
        shell.kill()
    os.close(leader)
    return [line.strip() for line in output.decode().splitlines() if line.startswith("COMPLETED:")]


def completed_in_zsh(lines, cwd=None):
    """As completed_in_bash, in an interactive zsh with the completion on its
    fpath. The keys go in at once: zsh reads them in order, and the read
    waits for the last command's output (its echo, then what it prints)."""
    script = (
        "zmodload zsh/zpty\n"
        "zpty z zsh -f -i\n"
        f"zpty -w z 'fpath=({COMPLETIONS} $fpath); autoload -Uz compinit; compinit -D; "
        "qor-setup() {{ print -r -- COMPLETED: \"$*\" }}'\n"
        "for line in \"$@\"; do zpty -w -n z \"$line\"$'\\t\\n'; done\n"
        "zpty -w z 'print DONE'\n"
        "zpty -r z out '*DONE*DONE*'\n"
        "print -r -- \"$out\"\n"
        "zpty -d z\n")
    path = os.pathsep.join(filter(None, [os.path.dirname(SETUP_BIN), os.environ.get("PATH", "")]))
    result = subprocess.run(["zsh", "-f", "-c", script, "zsh", *lines], capture_output=True, text=True, timeout=60,
                            cwd=cwd, env={**os.environ, "HOME": tempfile.gettempdir(), "PATH": path})
    assert "nesting level too deep" not in result.stdout, result.stdout
    return [line.strip() for line in result.stdout.splitlines() if line.startswith("COMPLETED:")]


class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "blink", "reverse")

    def __init__(self, char=" ", fg=None, bg=None, bold=False, blink=False, reverse=False):
        self.char, self.fg, self.bg = char, fg, bg
        self.bold, self.blink, self.reverse = bold, blink, reverse

    def __repr__(self):
        return f"Cell({self.char!r}, fg={self.fg}, bg={self.bg}, bold={self.bold}, blink={self.blink}, rev={self.reverse})"


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
# The line-drawing set, which tmux marks with SO and SI in a styled capture:
# the glyph the terminal draws for each letter.
LINE_DRAWING = {"x": "│", "q": "─", "a": "▒", "h": "░", "0": "█", "+": "→", ",": "←", "-": "↑", ".": "↓",
                "l": "┌", "k": "┐", "m": "└", "j": "┘", "`": "◆", "~": "·"}


def parse_styled(lines):
    """Turns `tmux capture-pane -e` lines into rows of Cells. Colours are
    terminal colour numbers (0-15), or (r, g, b) for 24-bit colour; None is
    the terminal's default. tmux carries the colour state from one line to
    the next, so the parser does too."""
    rows = []
    state = Cell()
    for line in lines:
        cells = []
        line_drawing = False
        pos = 0
        while pos < len(line):
            if line[pos] in "\x0e\x0f":
                line_drawing = line[pos] == "\x0e"
                pos += 1
                continue
            m = _SGR.match(line, pos)
            if m:
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] if m.group(1) else [0]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        state = Cell()
                    elif p == 1:
                        state.bold = True
                    elif p == 5:
                        state.blink = True
                    elif p == 7:
                        state.reverse = True
                    elif p == 22:
                        state.bold = False
                    elif p == 25:
                        state.blink = False
                    elif p == 27:
                        state.reverse = False
                    elif 30 <= p <= 37:
                        state.fg = p - 30
                    elif p == 39:
                        state.fg = None
                    elif 40 <= p <= 47:
                        state.bg = p - 40
                    elif p == 49:
                        state.bg = None
                    elif 90 <= p <= 97:
                        state.fg = p - 90 + 8
                    elif 100 <= p <= 107:
                        state.bg = p - 100 + 8
                    elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                        if p == 38:
                            state.fg = params[i + 2]
                        else:
                            state.bg = params[i + 2]
                        i += 2
                    elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == 2:
                        if p == 38:
                            state.fg = tuple(params[i + 2:i + 5])
                        else:
                            state.bg = tuple(params[i + 2:i + 5])
                        i += 4
                    i += 1
                pos = m.end()
                continue
            if line[pos] == "\x1b":  # another sequence: skip it
                pos += 1
                continue
            char = LINE_DRAWING.get(line[pos], line[pos]) if line_drawing else line[pos]
            cells.append(Cell(char, state.fg, state.bg, state.bold, state.blink, state.reverse))
            pos += 1
        rows.append(cells)
    return rows


class Session:
    """One run of setup in its own tmux server."""

    def __init__(self, workdir, args=(), width=80, height=25, env=None, binary=None, record=False,
                 job_control=False, background=False):
        """With `record`, every byte the program writes to the terminal is kept
        for `output()`. With `job_control`, the program runs as a job of a
        shell that has job control, so Ctrl-Z stops it until `resume()`.
        With `background` too, the shell starts it as a background job
        (`setup &`), which `resume()` brings to the front."""
        self.workdir = workdir
        self.socket = "setup-e2e-" + uuid.uuid4().hex[:12]
        self.socket_path = ""
        # The terminal build sets the terminal's modes before its first screen.
        self.console_takes_keys = not LAUNCHER
        self.width, self.height = width, height
        self.status_file = os.path.join(workdir, ".exit-status")
        self.stderr_file = os.path.join(workdir, ".stderr")
        for f in (self.status_file, self.stderr_file):
            if os.path.exists(f):
                os.remove(f)
        # COLORTERM as the test asks, never the one the tests were started under.
        environment = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "COLORTERM": None}
        environment.update(env or {})
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in environment.items() if v is not None)
        unsets = " ".join(f"-u {k}" for k, v in environment.items() if v is None)
        command = " ".join(shlex.quote(a) for a in ([binary, *args] if binary else setup_command(*args)))
        self.output_file = os.path.join(workdir, ".output")
        go_file = os.path.join(workdir, ".go")
        for f in (self.output_file, go_file):
            if os.path.exists(f):
                os.remove(f)
        self.resume_file = os.path.join(workdir, ".resume")
        wait_for_recorder = f"while [ ! -e {shlex.quote(go_file)} ]; do sleep 0.01; done; " if record else ""
        # A stopped job stays stopped until the test says fg (or bg, after
        # which the shell waits for the job to stop again or end).
        until_stopped_or_ended = 'until [ -n "$(jobs -s)" ] || [ -z "$(jobs -r)" ]; do sleep 0.01; done; '
        fg_when_told = (
            ("status=0; " + until_stopped_or_ended if background else "") +
            "while [ -n \"$(jobs -s)\" ]; do "
            f"while [ ! -e {shlex.quote(self.resume_file)} ]; do sleep 0.01; done; "
            f"how=$(cat {shlex.quote(self.resume_file)}); rm -f {shlex.quote(self.resume_file)}; "
            "if [ \"$how\" = bg ]; then bg >/dev/null; " + until_stopped_or_ended +
            "else fg >/dev/null; status=$?; fi; done; "
        ) if job_control else ""
        script = (
            ("set -m; " if job_control else "") + "trap '' INT QUIT; " + wait_for_recorder +
            f"cd {shlex.quote(workdir)} || exit; env {unsets} {exports} {command} 2>{shlex.quote(self.stderr_file)}" +
            (" & " if background else "; status=$?; ") + fg_when_told +
            f"printf '%s\\n' {shlex.quote(END_MARK)}; "
            f"echo $status > {shlex.quote(self.status_file)}.tmp; mv {shlex.quote(self.status_file)}.tmp {shlex.quote(self.status_file)}; "
            "sleep 600"
        )
        # The options go in with the session, so they hold from the pane's
        # first moment. A pane whose shell is ended from outside stays, with
        # tmux's note of the signal on its screen, where it would otherwise
        # take the session and the server with it and leave only a failed
        # tmux command to show for it.
        # tmux starts its panes with SIGTTIN and SIGTTOU ignored, which the
        # shell cannot undo for its jobs; a terminal's own shell has them as
        # the default, under which a background job that sets the terminal's
        # modes or reads keys is stopped.
        shell = ["env", "--default-signal=TTIN,TTOU", "bash"] if job_control else ["bash"]
        self._tmux("set-option", "-g", "remain-on-exit", "on", ";", "set-option", "-g", "status", "off", ";",
                   "new-session", "-d", "-s", "main", "-x", str(width), "-y", str(height), *shell, "-c", script)
        self.socket_path = self._tmux("display-message", "-p", "#{socket_path}").stdout.strip()
        if record:
            # The file is there before the recorder starts, so a test that
            # reads it early finds it empty; tmux holds what the pane writes
            # until the recorder takes it.
            open(self.output_file, "wb").close()
            self._tmux("pipe-pane", "-O", "-t", "main", f"cat >> {shlex.quote(self.output_file)}")
            open(go_file, "w").close()

    def _tmux(self, *args, check=True):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"tmux {args[0]} failed ({done.returncode}): {done.stderr.strip()}")
        return done

    def close(self):
        self._tmux("kill-server", check=False)
        # tmux leaves its socket behind; one for every session would pile up.
        if self.socket_path:
            try:
                os.remove(self.socket_path)
            except FileNotFoundError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- input ---------------------------------------------------------
    def _send(self, *args):
        """A tmux command that types into the pane, once the program's
        console takes what is typed."""
        self._await_console()
        self._tmux(*args)

    def _await_console(self, timeout=10.0):
        """Through wine, waits (once a run) for its console to take the
        terminal. Wine's console sets the terminal's raw mode only when the
        program first asks for input, from a thread of its own, so the first
        screen can show while the shell's line mode still holds: Enter typed
        then reaches the program as Ctrl-J, a key no screen uses. A user is
        slower than that; a test is not."""
        deadline = time.time() + timeout
        while not self.console_takes_keys:
            self.console_takes_keys = self._terminal_in_raw_mode()
            if self.console_takes_keys or os.path.exists(self.status_file):
                return  # once the run has ended, what is typed goes to the shell
            if time.time() > deadline:
                raise AssertionError("the console never took the terminal; screen:\n" + self.text())
            time.sleep(0.01)

    def _terminal_in_raw_mode(self):
        fd = os.open(self.tty(), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return not termios.tcgetattr(fd)[3] & termios.ICANON
        finally:
            os.close(fd)

    def keys(self, *names, pause=0.05):
        """Sends tmux key names (Up, Down, Enter, Escape, C-c, ...) one by one."""
        for name in names:
            self._send("send-keys", "-t", "main", name)
            time.sleep(pause)

    def save_next_com_port(self):
        """From the main menu: the options screen, where Enter moves the COM
        port on, then Esc, Esc and y save it."""
        self.wait_for("Quit and save settings", timeout=30)
        self.keys("Enter")
        self.wait_for("COM port  :")
        self.keys("Enter", "Escape", "Escape", "y")

    def type(self, text):
        self._send("send-keys", "-t", "main", "-l", text)

    def raw(self, data: bytes):
        """Writes bytes to the terminal as if typed, all at once."""
        hexes = [f"{b:02x}" for b in data]
        for i in range(0, len(hexes), 500):
            self._send("send-keys", "-t", "main", "-H", *hexes[i:i + 500])

    def burst(self, data: bytes):
        """Writes bytes to the terminal in one piece, as a paste or a held-down
        key does."""
        path = os.path.join(self.workdir, ".burst")
        with open(path, "wb") as f:
            f.write(data)
        self._tmux("load-buffer", "-b", "burst", path)
        self._send("paste-buffer", "-d", "-r", "-b", "burst", "-t", "main")

    def paste(self, data: bytes):
        """Pastes bytes as the terminal does: marked as a paste (bracketed)
        when the program has asked for that, as plain input otherwise."""
        path = os.path.join(self.workdir, ".paste")
        with open(path, "wb") as f:
            f.write(data)
        self._tmux("load-buffer", "-b", "paste", path)
        self._send("paste-buffer", "-d", "-p", "-r", "-b", "paste", "-t", "main")

    def sent_and_read(self, send, data, timeout=10.0):
        """Sends `data` with `send` (raw, paste, burst) and returns once the
        program has read at least that many bytes more: a test that expects
        nothing to change then looks after the input was taken, not after a
        guessed pause."""
        before = self.proc_field("rchar", "io")
        send(data)
        deadline = time.time() + timeout
        while self.proc_field("rchar", "io") - before < len(data):
            if time.time() > deadline:
                raise AssertionError(f"the program did not read the {len(data)} bytes sent; screen:\n{self.text()}")
            time.sleep(0.01)

    def resize(self, width, height):
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    def pid(self):
        """The process id of setup itself (the child of the pane's shell)."""
        shell = int(self._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").stdout.strip())
        out = subprocess.run(["pgrep", "-P", str(shell)], capture_output=True, text=True).stdout.split()
        # By name, not by order: the shell may have other short-lived children
        # (a subshell, mv), and process ids wrap round.
        wanted = os.path.basename(SETUP_BIN)[:15]
        others = []
        for p in out:
            try:
                with open(f"/proc/{p}/comm") as f:
                    name = f.read().strip()
            except FileNotFoundError:
                continue
            if name == wanted:
                return int(p)
            if name != "sleep":
                others.append(int(p))
        return others[0] if others else None

    def signal(self, sig):
        os.kill(self.pid(), sig)

    def proc_field(self, name, table="status"):
        """A number from setup's /proc/PID/status (e.g. VmHWM, in KiB) or
        /proc/PID/io (e.g. rchar, in bytes)."""
        with open(f"/proc/{self.pid()}/{table}") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == name:
                    return int(value.split()[0])
        raise AssertionError(f"no {name} in /proc/PID/{table}")

    def tty(self):
        """The path of the pane's terminal."""
        return self._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").stdout.strip()

    def stopped(self):
        """True while setup is stopped (Ctrl-Z)."""
        pid = self.pid()
        if pid is None:
            return False
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    def resume(self, how="fg"):
        """The shell's fg (or bg) for a stopped job (needs `job_control`),
        once the shell has taken the one before."""
        deadline = time.time() + 10
        while os.path.exists(self.resume_file):
            if time.time() > deadline:
                raise AssertionError("the shell did not take the last fg or bg")
            time.sleep(0.01)
        with open(self.resume_file + ".tmp", "w") as f:
            f.write(how)
        os.replace(self.resume_file + ".tmp", self.resume_file)

    # -- output --------------------------------------------------------
    def lines(self):
        return self._tmux("capture-pane", "-p", "-t", "main").stdout.split("\n")[: self.height]

    def text(self):
        return "\n".join(self.lines())

    def row(self, n):
        """Row n from 1, padded to the terminal width."""
        lines = self.lines()
        line = lines[n - 1] if n - 1 < len(lines) else ""
        return line.ljust(self.width)

    def cells(self, whole_lines=False):
        """Rows of Cells; tmux leaves out the blanks that end a line unless
        `whole_lines` asks for them, with their colours."""
        options = ["-N"] if whole_lines else []
        out = self._tmux("capture-pane", "-p", "-e", *options, "-t", "main").stdout.split("\n")[: self.height]
        return parse_styled(out)

    def glyphs(self, row):
        """Row n from 1 as the terminal draws it, line-drawing glyphs included."""
        rows = self.cells()
        return "".join(c.char for c in rows[row - 1]).ljust(self.width) if row - 1 < len(rows) else " " * self.width

    def cell(self, row, column):
        rows = self.cells()
        r = rows[row - 1] if row - 1 < len(rows) else []
        return r[column - 1] if column - 1 < len(r) else Cell()

    def cursor(self):
        """(row, column, visible), from 1."""
        out = self._tmux("display-message", "-p", "-t", "main",
                         "#{cursor_y} #{cursor_x} #{cursor_flag} #{alternate_on}").stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1, out[2] == "1"

    def title(self):
        """The window title the program set (tmux's pane title)."""
        return self._tmux("display-message", "-p", "-t", "main", "#{pane_title}").stdout.rstrip("\n")

    def modes(self):
        """The terminal modes a program can leave behind, by tmux's names."""
        names = ["alternate_on", "cursor_flag", "keypad_cursor_flag", "keypad_flag", "insert_flag",
                 "origin_flag", "wrap_flag", "mouse_any_flag", "scroll_region_upper", "scroll_region_lower"]
        out = self._tmux("display-message", "-p", "-t", "main", " ".join("#{%s}" % n for n in names)).stdout.split()
        return dict(zip(names, out))

    def output(self):
        """The bytes written to the terminal so far (needs `record`)."""
        return read_bytes(self.output_file)

    def alternate_screen(self):
        out = self._tmux("display-message", "-p", "-t", "main", "#{alternate_on}").stdout.strip()
        return out == "1"

    def wait_for(self, what, timeout=10.0):
        """Waits until the screen holds the text (or the predicate on the
        screen text is true); returns the screen text."""
        deadline = time.time() + timeout
        while True:
            screen = self.text()
            ok = what(screen) if callable(what) else what in screen
            if ok:
                return screen
            if time.time() > deadline:
                raise AssertionError(f"timed out waiting for {what!r}; screen:\n{screen}")
            time.sleep(0.05)

    def settle(self, quiet=0.3, timeout=10.0):
        """Waits until the screen stops changing for `quiet` seconds."""
        deadline = time.time() + timeout
        last, since = None, time.time()
        while time.time() < deadline:
            now = (self.text(), self.cursor())
            if now != last:
                last, since = now, time.time()
            elif time.time() - since >= quiet:
                return now[0]
            time.sleep(0.05)
        return last[0] if last else ""

    def exit_code(self, timeout=10.0):
        deadline = time.time() + timeout
        while not os.path.exists(self.status_file):
            if time.time() > deadline:
                raise AssertionError("setup did not exit; screen:\n" + self.text())
            time.sleep(0.05)
        with open(self.status_file) as f:
            return int(f.read().strip())

    def stderr(self):
        with open(self.stderr_file, encoding="utf-8", errors="replace") as f:
            return f.read()


def refused_on_screen(test, folder, *args):
    """Runs the full-screen program with no key typed: it must end with exit
    code 1 before any menu shows, so that no edit is begun that the save
    would throw away. Returns the lines of its standard error."""
    with Session(folder, args) as s:
        test.assertEqual(s.exit_code(timeout=30), 1, "an edit was begun; screen:\n" + s.text())
        test.assertNotIn("Quit and save settings", s.text(), "no edit is begun")
        return s.stderr().splitlines()


def locked_by_another(path):
    """Whether a lock of either kind that another process holds meets an
    exclusive one on the whole file."""
    with open(path, "r+b") as f:
        for lock, unlock in ((fcntl.flock, fcntl.flock), (fcntl.lockf, fcntl.lockf)):
            try:
                lock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                return True
            unlock(f, fcntl.LOCK_UN)
    return False


def end_group(process):
    """Ends a process started in a session of its own, and all it started."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass  # the group has ended already
    process.wait()


class HoldsFiles:
    """Mixed into a unittest.TestCase with a scratch folder `self.dir`:
    another program holding a lock on a file there."""

    def hold(self, path, command):
        """Runs `command`, which locks the file at `path`, until the test ends; returns once its lock stands."""
        # In a session of its own, ended as a group: a holder such as
        # `flock FILE sleep 600` keeps the lock in a child of its own.
        holder = subprocess.Popen(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(end_group, holder)
        deadline = time.monotonic() + 30
        while not locked_by_another(os.path.join(self.dir, path)):
            self.assertIsNone(holder.poll(), f"{command[0]} ended early")
            self.assertLess(time.monotonic(), deadline, f"{command[0]} took no lock")
            time.sleep(0.02)
        return holder


class DriverTest:
    """Mix-in for unittest.TestCase: a scratch directory with a sample driver."""

    def setUp(self):
        if not SETUP_BIN or not shutil.which("tmux"):
            self.skipTest("needs SETUP_BIN and tmux")
        self.dir = tempfile.mkdtemp(prefix="setup-e2e-")
        # Cleanups run last-in first-out: the folder goes after everything a
        # test set up inside it (a mount, a holder, a session) has ended.
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.sessions = []
        self.addCleanup(self.close_sessions)
        self.driver = os.path.join(self.dir, "QOR.EXE")
        self.original = make_driver(self.driver)

    def close_sessions(self):
        for s in self.sessions:
            s.close()

    def start(self, *args, **kwargs):
        s = Session(self.dir, args, **kwargs)
        self.sessions.append(s)
        return s

    def menu(self, **kwargs):
        s = self.start(**kwargs)
        s.wait_for("Quit and save settings")
        return s

    def block_offset(self, data=None):
        data = self.original if data is None else data
        return data.rfind(bytes([0x05, 0x0C, 0x52, 0x03, 0x17, 0x54, 0x0C]))

    def changed_offsets(self):
        now = read_bytes(self.driver)
        self.assertEqual(len(now), len(self.original))
        return [i for i, (a, b) in enumerate(zip(self.original, now)) if a != b]
