"""The screen pictures in docs/: each shows, cell for cell, what the real
program shows in the terminal after the same keys, and renders with a real
SVG renderer in the colours the terminal build gives those cells."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

from harness import DriverTest, setup_command, terminal_contract

DOCS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs"))
PICTURES = ["main-menu.svg", "options-field-editor.svg", "colour-editor.svg", "save-prompt.svg", "command-line.svg"]
SVG = "{http://www.w3.org/2000/svg}"
CELL_WIDTH, CELL_HEIGHT = 9, 17
SCREEN_WIDTH = 80 * CELL_WIDTH
# The RGB of the terminal's colour numbers 0-15 in the pictures: the PC's own
# display colours, which the Linux console and most terminals' defaults follow.
PALETTE = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
           "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"]


def terminal_colour(pc):
    """The terminal colour number of a PC colour (blue and red change places)."""
    return ((pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2) + (pc & 8)


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


class PictureCell:
    __slots__ = ("char", "fg", "bg", "blink")

    def __init__(self, bg):
        self.char, self.fg, self.bg, self.blink = " ", None, bg, False


def picture_cells(path, left=0):
    """The 80x25 cells a picture draws from x = left (each cell's glyph, the
    fill of its glyph and of its background, and whether it blinks), and the
    cell under the cursor's bar, if there is one, as (row, column) from 1."""
    root = ElementTree.parse(path).getroot()
    grid, cursor = None, None
    for rect in root.iter(SVG + "rect"):
        x, y = int(rect.get("x")) - left, int(rect.get("y"))
        width, height = int(rect.get("width")), int(rect.get("height"))
        if x < 0 or x >= SCREEN_WIDTH:
            continue
        if height < CELL_HEIGHT:
            cursor = (y // CELL_HEIGHT + 1, x // CELL_WIDTH + 1)
        if grid is None:  # the first rectangle is the whole screen's background
            grid = [[PictureCell(rect.get("fill")) for _ in range(80)] for _ in range(25)]
        if height == CELL_HEIGHT or height == 25 * CELL_HEIGHT:
            for row in range(y // CELL_HEIGHT, (y + height) // CELL_HEIGHT):
                for column in range(x // CELL_WIDTH, (x + width) // CELL_WIDTH):
                    grid[row][column].bg = rect.get("fill")
    for text in root.iter(SVG + "text"):
        xs = [int(x) - left for x in text.get("x").split()]
        if xs[0] < 0 or xs[0] >= SCREEN_WIDTH:
            continue
        assert len(xs) == len(text.text), f"{path}: {text.text!r} has {len(xs)} places"
        row = int(text.get("y")) // CELL_HEIGHT
        for x, char in zip(xs, text.text):
            cell = grid[row][x // CELL_WIDTH]
            cell.char, cell.fg, cell.blink = char, text.get("fill"), text.get("class") == "blink"
    return grid, cursor


def read_png(path):
    """Width, height and the RGB(A) rows of an 8-bit PNG, undoing its filters."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour_type in (2, 6) and interlace == 0, "an 8-bit RGB(A) PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    step = 4 if colour_type == 6 else 3
    raw, stride = zlib.decompress(idat), width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, [[tuple(r[x * step:x * step + 3]) for x in range(width)] for r in rows]


class PicturesShowTheTerminal(DriverTest, unittest.TestCase):
    """Each picture against the real program in tmux after the same keys."""

    def assert_shows_terminal(self, picture, keys, wait_for, left=0):
        s = self.start()
        s.wait_for("Quit and save settings")
        s.keys(*keys)
        s.wait_for(wait_for)
        s.settle()
        terminal = s.cells(whole_lines=True)
        drawn, cursor = picture_cells(os.path.join(DOCS, picture), left)
        row, column, visible = s.cursor()
        self.assertEqual(cursor, (row, column) if visible else None, f"{picture}: the cursor")
        for row in range(25):
            for column in range(80):
                t, p = terminal[row][column], drawn[row][column]
                where = f"{picture} row {row + 1} column {column + 1}"
                self.assertEqual(p.char, t.char, where)
                self.assertEqual(p.bg, PALETTE[t.bg], where)
                if t.char != " ":
                    self.assertEqual((p.fg, p.blink), (PALETTE[t.fg], t.blink), where)

    @terminal_contract("the pictures show the terminal build")
    def test_each_screen_picture_shows_what_the_terminal_shows(self):
        cases = [
            ("main-menu.svg", [], "Quit and save settings"),
            ("options-field-editor.svg", ["Enter", "Up", "Up", "Enter"], "Type complete path for log"),
            ("colour-editor.svg", ["Down", "Enter"], "Modem lights (lit)"),
            ("save-prompt.svg", ["Escape"], "<Y or N>"),
        ]
        for picture, keys, wait_for in cases:
            with self.subTest(picture=picture):
                self.assert_shows_terminal(picture, keys, wait_for)

    @terminal_contract("the pictures show the terminal build")
    def test_command_line_picture_shows_show_beside_the_options_screen(self):
        path = os.path.join(DOCS, "command-line.svg")
        width = int(ElementTree.parse(path).getroot().get("width"))
        self.assert_shows_terminal("command-line.svg", ["Enter"], "COM4 irq", left=width - SCREEN_WIDTH)

        lines = {}
        for text in ElementTree.parse(path).getroot().iter(SVG + "text"):
            xs = [int(x) for x in text.get("x").split()]
            if xs[0] < width - SCREEN_WIDTH:
                line = lines.setdefault(int(text.get("y")), {})
                line.update({x // CELL_WIDTH: char for x, char in zip(xs, text.text)})
        shown = ["".join(line.get(c, " ") for c in range(max(line) + 1)).strip() for _, line in sorted(lines.items())]
        show = subprocess.run(setup_command("--show"), cwd=self.dir, capture_output=True, text=True, check=True)
        self.assertEqual(shown[0], "$ qor-setup --show")
        self.assertEqual(shown[1:], show.stdout.splitlines())


class PicturesRender(unittest.TestCase):
    """The pictures are valid XML, and a real SVG renderer draws their cells in
    the RGB of the terminal colours the terminal build maps the PC colours to."""

    def test_every_picture_is_valid_xml(self):
        for picture in PICTURES:
            with self.subTest(picture=picture):
                result = subprocess.run(["xmllint", "--noout", os.path.join(DOCS, picture)],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)

    def render(self, picture):
        scratch = tempfile.mkdtemp(prefix="setup-pictures-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        png = os.path.join(scratch, "picture.png")
        subprocess.run(["rsvg-convert", os.path.join(DOCS, picture), "-o", png], check=True)
        return read_png(png)

    def test_rendered_cells_have_the_terminal_colours(self):
        # (picture, row, column, PC attribute, "bg" sampled on a blank cell or
        # "fg" on a full-block glyph), rows and columns from 1.
        samples = [
            ("main-menu.svg", 1, 40, 0x70, "bg"),       # the title bar: black on light grey
            ("main-menu.svg", 5, 40, 0x00, "bg"),       # the menu's black field
            ("colour-editor.svg", 3, 36, 0x1F, "bg"),   # the first item in the sample's header colour
            ("colour-editor.svg", 19, 55, 0x0E, "fg"),  # a block of the meter, yellow
        ]
        images = {}
        for picture, row, column, attribute, part in samples:
            with self.subTest(picture=picture, row=row, column=column):
                if picture not in images:
                    images[picture] = self.render(picture)
                width, height, pixels = images[picture]
                self.assertEqual((width, height), (80 * CELL_WIDTH, 25 * CELL_HEIGHT))
                pc = attribute & 0x0F if part == "fg" else (attribute >> 4) & 7
                x = (column - 1) * CELL_WIDTH + CELL_WIDTH // 2
                y = (row - 1) * CELL_HEIGHT + CELL_HEIGHT // 2
                self.assertEqual(pixels[y][x], rgb(PALETTE[terminal_colour(pc)]))


if __name__ == "__main__":
    unittest.main()
