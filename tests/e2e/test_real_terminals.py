"""The screens in real terminal emulators on a virtual X display, seen as
pixels: the PC's own colours with direct colour on, the field editor's
underline cursor, the too-small notice whole in a narrow window, and the
terminal's own cursor and colours back after the end. One run of the
program in each terminal, driven by typed keys; each wait is for a
screenshot that shows the screen, with a deadline."""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import SETUP_BIN, make_driver, read_bytes
from x_display import TOOLS, Cells, TerminalWindow, VirtualDisplay

# The PC's display colours the screens were drawn in.
BLACK = (0x00, 0x00, 0x00)
BLUE = (0x00, 0x00, 0xAA)
LIGHT_GREY = (0xAA, 0xAA, 0xAA)
BRIGHT_BLUE = (0x55, 0x55, 0xFF)
YELLOW = (0xFF, 0xFF, 0x55)
# A colour of the calibration marks that no screen uses.
MARK = (0x13, 0xE7, 0x8B)

FONT = "DejaVu Sans Mono"
NAME = "qor-setup-e2e"  # the window's name, by which it is found


def xterm(command):
    return ["xterm", "-name", NAME, "-fa", FONT, "-fs", "10", "-geometry", "80x25+0+0", "-e", *command]


def rxvt_unicode(command):
    return ["urxvt", "-name", NAME, "-fn", f"xft:{FONT}:pixelsize=13", "+sb", "-geometry", "80x25+0+0",
            "-e", *command]


def st(command):
    return ["st", "-n", NAME, "-f", f"{FONT}:pixelsize=13", "-g", "80x25+0+0", "-e", *command]


def kitty(command):
    options = [f"font_family={FONT}", "font_size=10", "initial_window_width=80c", "initial_window_height=25c",
               "remember_window_size=no", "cursor_blink_interval=0", "update_check_interval=0"]
    return ["kitty", "--config", "NONE", "--class", NAME, *(a for o in options for a in ("-o", o)), *command]


def alacritty(command):
    options = [f"font.normal.family={FONT}", "font.size=10", "window.dimensions.columns=80",
               "window.dimensions.lines=25"]
    return ["alacritty", "--class", NAME, *(a for o in options for a in ("-o", o)), "-e", *command]


# Each terminal's Debian package, and its command line for a window of 80x25
# cells in DejaVu Sans Mono running the command, with nothing else set.
TERMINALS = {
    "xterm": ("xterm", xterm),
    "rxvt-unicode": ("rxvt-unicode", rxvt_unicode),
    "st": ("stterm", st),
    "kitty": ("kitty", kitty),
    "alacritty": ("alacritty", alacritty),
}

# What the terminal shows before the program runs and again after it ends,
# each time drawn afresh: two marks that give the cells' size and place,
# text and the terminal's palette in its own colours, and its own cursor on
# a blank cell. The program runs between the two, once the test says so.
SHELL_SCRIPT = r"""
folder=$1 program=$2
own_look() {
  printf '\033[H\033[2J\033[3;3HThe terminal'"'"'s own colours and cursor\033[5;3H'
  for colour in 40 41 42 43 44 45 46 47 100 101 102 103 104 105 106 107; do
    printf '\033[%sm  \033[m' "$colour"
  done
  printf '\033[21;71H\033[48;2;19;231;139m \033[m\033[H\033[48;2;19;231;139m \033[m\033[7;3H'
}
own_look
until [ -e "$folder/go" ]; do sleep 0.05; done
cd "$folder/driver" && COLORTERM=truecolor "$program" 2>"$folder/stderr"
echo $? >"$folder/status.tmp" && mv "$folder/status.tmp" "$folder/status"
own_look
exec sleep 600
"""
FAR_MARK = (21, 71)  # the second mark's cell; the first is at row 1, column 1
OWN_CURSOR = (7, 3)

NOTICE = "Please make this terminal at least 80x24 to use qor-setup."
NARROW = 44  # columns
PATH_FIELD_END = (24, 79)  # where End puts the cursor in the path field


def hex_colour(colour):
    return "#" + "".join(f"{c:02X}" for c in colour)


def measure_cells(picture):
    """The cells' size and place from the two marks, or None while they do
    not both show whole."""
    marks = picture.where(MARK)
    if not marks:
        return None
    near = {(x, y) for x, y in marks if y <= marks[0][1] + 64 and x <= marks[0][0] + 64}
    far = [(x, y) for x, y in marks if (x, y) not in near]
    if not far:
        return None
    left, top = min(x for x, _ in near), min(y for _, y in near)
    width, height = max(x for x, _ in near) - left + 1, max(y for _, y in near) - top + 1
    far_left, far_top = min(x for x, _ in far), min(y for _, y in far)
    if (far_left - left, far_top - top) != ((FAR_MARK[1] - 1) * width, (FAR_MARK[0] - 1) * height):
        return None  # the far mark not yet whole, or the cells not in a grid
    return Cells(left, top, width, height)


def colour_at(picture, cells, row, column, across=0.5, down=0.5):
    return picture.pixel(*cells.point(row, column, across, down))


def inked(picture, cells, row, column):
    """Whether the cell shows a glyph: more than one colour in it."""
    x, y, width, height = cells.box(row, column)
    return len({p for line in picture.area(x, y, width, height) for p in line}) > 1


class Shows:
    """A point of a cell in a colour: its middle, or `across` its width from
    the left, halfway down."""

    def __init__(self, what, row, column, colour, across=0.5):
        self.what, self.row, self.column, self.colour, self.across = what, row, column, colour, across

    def holds(self, picture, cells):
        return colour_at(picture, cells, self.row, self.column, self.across) == self.colour

    def report(self, picture, cells):
        seen = colour_at(picture, cells, self.row, self.column, self.across)
        return (f"{self.what} (row {self.row}, column {self.column}) is {hex_colour(seen)}, "
                f"not {hex_colour(self.colour)}")


class Glyphs:
    """Glyphs drawn in a colour: some pixels of the cells are in it."""

    def __init__(self, what, row, first, last, colour):
        self.what, self.row, self.first, self.last, self.colour = what, row, first, last, colour

    def holds(self, picture, cells):
        x, y, _, height = cells.box(self.row, self.first)
        area = picture.area(x, y, cells.width * (self.last - self.first + 1), height)
        return any(p == self.colour for line in area for p in line)

    def report(self, picture, cells):
        return f"{self.what} (row {self.row}, columns {self.first}-{self.last}): no pixel in {hex_colour(self.colour)}"


class Ink:
    """A glyph in the cell."""

    def __init__(self, what, row, column):
        self.what, self.row, self.column = what, row, column

    def holds(self, picture, cells):
        return inked(picture, cells, self.row, self.column)

    def report(self, picture, cells):
        return f"no glyph at row {self.row}, column {self.column} ({self.what})"


class NoticeWhole:
    """The too-small notice in the narrow window: every glyph of it shows,
    and each of its lines has as much room on the left as on the right,
    give or take a cell."""

    def faults(self, picture, cells):
        faults, glyphs = [], 0
        for row in range(1, 26):
            ink = [column for column in range(1, NARROW + 1) if inked(picture, cells, row, column)]
            glyphs += len(ink)
            if ink and abs((ink[0] - 1) - (NARROW - ink[-1])) > 1:
                faults.append(f"row {row} has its glyphs in columns {ink[0]}-{ink[-1]} of {NARROW}")
        wanted = len(NOTICE.replace(" ", ""))
        if glyphs != wanted:
            faults.append(f"{glyphs} cells hold a glyph, where the notice has {wanted}")
        return faults

    def holds(self, picture, cells):
        return not self.faults(picture, cells)

    def report(self, picture, cells):
        return "; ".join(self.faults(picture, cells))


class Unchanged:
    """The window as it was in an earlier screenshot, pixel for pixel."""

    def __init__(self, earlier):
        self.earlier = earlier

    def holds(self, picture, cells):
        return picture.pixels == self.earlier.pixels

    def report(self, picture, cells):
        if (picture.width, picture.height) != (self.earlier.width, self.earlier.height):
            return f"the window is {picture.width}x{picture.height}, was {self.earlier.width}x{self.earlier.height}"
        differ = [(row, column) for row in range(1, 26) for column in range(1, 81)
                  if picture.area(*cells.box(row, column)) != self.earlier.area(*cells.box(row, column))]
        return f"cells that differ, as (row, column): {differ[:12]}{' ...' if len(differ) > 12 else ''}"


class OwnLookDrawn:
    """Both marks whole, and the terminal's cursor drawn on its blank cell:
    unlike the blank cell beside it."""

    def holds(self, picture, _):
        cells = measure_cells(picture)
        return bool(cells) and (colour_at(picture, cells, *OWN_CURSOR) !=
                                colour_at(picture, cells, OWN_CURSOR[0], OWN_CURSOR[1] + 5))

    def report(self, picture, _):
        return "the marks or the cursor missing"


TITLE_BAR = Shows("the title bar", 1, 2, LIGHT_GREY)
MAIN_MENU = [TITLE_BAR, Shows("the menu", 6, 40, BLACK), Shows("the menu", 24, 40, BLACK)]
OPTIONS = [TITLE_BAR, Shows("the options", 5, 40, LIGHT_GREY), Shows("below the options", 24, 40, BLACK)]
PATH_EDITOR = [TITLE_BAR, Shows("the options", 5, 40, LIGHT_GREY), Shows("the path line", 24, 78, LIGHT_GREY)]
SAVE_PROMPT = [Shows("the top row", 1, 2, BLACK), Ink("the question", 12, 30)]
# The colour editor in the sample driver's colours.
COLOUR_EDITOR = [
    TITLE_BAR,
    Shows("'Status information', between the words", 4, 52, LIGHT_GREY),
    Glyphs("'Status information'", 4, 46, 63, BLUE),
    Shows("the side border's left half", 9, 2, BLACK, across=0.25),
    Shows("the side border's right half", 9, 2, BRIGHT_BLUE, across=0.75),
    Shows("a block of the meter", 19, 55, YELLOW),
]


def packaged(package):
    """Whether this system's package lists hold the package (which
    tools/install-deps then installs)."""
    try:
        policy = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True).stdout
    except FileNotFoundError:
        return True  # no Debian package lists to say it is missing
    candidate = re.search(r"Candidate: (\S+)", policy)
    return bool(candidate) and candidate.group(1) != "(none)"


class RealTerminals(unittest.TestCase):
    """The program in each terminal emulator Debian packages, on one display."""

    @classmethod
    def setUpClass(cls):
        missing = [f"{tool} ({package})" for tool, package in TOOLS.items() if not shutil.which(tool)]
        if not SETUP_BIN or missing:
            raise AssertionError(f"needs SETUP_BIN and {', '.join(missing)}: tools/install-deps installs them")
        cls.folder = os.path.join(os.path.dirname(os.path.abspath(SETUP_BIN)), "real-terminals")
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        cls.display = VirtualDisplay(cls.folder)
        cls.addClassCleanup(cls.display.close)

    def test_xterm(self):
        self.check_terminal("xterm")

    def test_rxvt_unicode(self):
        self.check_terminal("rxvt-unicode")

    def test_st(self):
        self.check_terminal("st")

    def test_kitty(self):
        self.check_terminal("kitty")

    def test_alacritty(self):
        self.check_terminal("alacritty")

    # -- one run in one terminal ------------------------------------------
    def check_terminal(self, name):
        package, command_line = TERMINALS[name]
        if not shutil.which(command_line([])[0]):
            if packaged(package):
                self.fail(f"{name} is packaged ({package}) but not installed: tools/install-deps installs it")
            self.skipTest(f"{name}: this Debian has no {package} package")
        self.start(name, command_line)

        before = self.wait_for("the terminal's own look and its calibration marks", [OwnLookDrawn()])
        self.cells = measure_cells(before)
        self.terminal_size = self.window.size()
        open(os.path.join(self.run_folder, "go"), "w").close()

        self.wait_for("the main menu", MAIN_MENU + [Ink("the marker on the first item", 11, 27)])
        self.window.keys("Return")
        self.wait_for("the options screen", OPTIONS)
        self.window.keys("Up", "Up", "Return")
        self.wait_for("the path field's editor", PATH_EDITOR)
        self.window.keys("End")
        self.check_underline_cursor(*PATH_FIELD_END)

        width, height = self.terminal_size
        self.window.resize(width - (80 - NARROW) * self.cells.width, height)
        self.wait_for(f"the notice in a {NARROW}-column window", [NoticeWhole()])
        self.window.resize(width, height)
        self.wait_for("the path field's editor again, at 80 columns", PATH_EDITOR)
        self.window.keys("Escape")
        self.wait_for("the options screen", OPTIONS)
        self.window.keys("Escape")
        self.wait_for("the main menu", MAIN_MENU + [Ink("the marker on the first item", 11, 27)])
        self.window.keys("Down", "Return")
        self.wait_for("the colour editor in the PC's colours", COLOUR_EDITOR)
        self.window.keys("Escape")
        self.wait_for("the main menu", MAIN_MENU + [Ink("the marker on the second item", 12, 27)])
        self.window.keys("Escape")
        self.wait_for("the question whether to save", SAVE_PROMPT)
        self.window.keys("n")

        self.assertEqual(self.exit_status(), 0)
        with open(os.path.join(self.run_folder, "stderr")) as f:
            self.assertEqual(f.read(), "")
        self.assertEqual(read_bytes(self.driver), self.original)
        self.wait_for("the terminal's own colours, palette and cursor, as before the run", [Unchanged(before)])

    def start(self, name, command_line):
        self.run_folder = os.path.join(self.folder, name)
        home = os.path.join(self.run_folder, "home")
        os.makedirs(os.path.join(self.run_folder, "driver"))
        for sub in (".config", ".cache", ".local/share", ".local/state", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        self.driver = os.path.join(self.run_folder, "driver", "QOR.EXE")
        self.original = make_driver(self.driver)
        script = os.path.join(self.run_folder, "run.sh")
        with open(script, "w") as f:
            f.write(SHELL_SCRIPT)
        # Nothing of the user's: the terminals' settings come from their
        # command lines, and everything they read or write is in the build.
        env = {"PATH": os.environ["PATH"], "DISPLAY": self.display.name, "HOME": home, "LANG": "C.UTF-8",
               "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_DATA_HOME": os.path.join(home, ".local/share"),
               "XDG_STATE_HOME": os.path.join(home, ".local/state"), "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
               "LIBGL_ALWAYS_SOFTWARE": "1"}  # no GPU under Xvfb: kitty and alacritty draw with Mesa's
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        command = ["bash", script, self.run_folder, os.path.abspath(SETUP_BIN)]
        self.cells = None
        self.window = TerminalWindow(command_line(command), env,
                                     os.path.join(self.run_folder, "terminal.log"), NAME)
        self.addCleanup(self.window.close)

    def wait_for(self, what, checks, timeout=15.0):
        """Takes screenshots until one passes all the checks, and returns
        it. A screen that never comes fails with what the last screenshot
        showed, which is kept beside the run."""
        deadline = time.time() + timeout
        while True:
            picture = self.window.screenshot()
            if all(check.holds(picture, self.cells) for check in checks):
                return picture
            if time.time() > deadline:
                faults = [check.report(picture, self.cells) for check in checks
                          if not check.holds(picture, self.cells)]
                self.fail(f"{what}: not shown in {timeout:.0f} s: {'; '.join(faults)}; {self.keep(picture)}")
            time.sleep(0.1)

    def keep(self, picture):
        path = os.path.join(self.run_folder, "last-screenshot.ppm")
        picture.save(path)
        return f"the screenshot is {path}, {self.cells}"

    def check_underline_cursor(self, row, column):
        """The cursor on a blank cell of the grey field: rows of another
        colour at the bottom of the cell, none at the top. The PC's cursor
        blinks, so screenshots are taken until one shows it; none may show
        anything in the top half."""
        x, y, width, height = self.cells.box(row, column)
        deadline = time.time() + 10
        while True:
            picture = self.window.screenshot()
            lines = picture.area(x, y, width, height)
            if any(p != LIGHT_GREY for line in lines[:height // 2] for p in line):
                self.fail(f"the cursor at row {row}, column {column} covers the top of its cell; {self.keep(picture)}")
            if any(sum(p != LIGHT_GREY for p in line) * 2 > width for line in lines[height // 2:]):
                return
            if time.time() > deadline:
                self.fail(f"no cursor at row {row}, column {column} in 10 s; {self.keep(picture)}")
            time.sleep(0.05)

    def exit_status(self, timeout=10.0):
        path = os.path.join(self.run_folder, "status")
        deadline = time.time() + timeout
        while not os.path.exists(path):
            if time.time() > deadline:
                self.fail(f"the program did not end; {self.keep(self.window.screenshot())}")
            time.sleep(0.05)
        with open(path) as f:
            return int(f.read())


if __name__ == "__main__":
    unittest.main()
