"""The colour editor in a real terminal: stepping, loading a set, saving."""

import unittest

from harness import LAUNCHER, DriverTest, read_bytes

MARKER = "-►"
COLOURS_AT = 230  # the block's last ten bytes
MONO = [0x70, 0x07, 0x08, 0x0F, 0x0F, 0x70, 0x7F, 0x0F, 0x70, 0x7F]


def ansi(pc):
    """The terminal colour number of a PC colour."""
    return ((pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2) + (pc & 8)


class ColourEditor(DriverTest, unittest.TestCase):
    def shows(self, s, row, column, attribute):
        """Waits until the cell shows the attribute's colours."""
        def matches(_):
            c = s.cell(row, column)
            # wine's console shows a black background as the terminal's own.
            bg = 0 if LAUNCHER and c.bg is None else c.bg
            return (c.fg, bg, c.blink) == (ansi(attribute & 0x0F), ansi((attribute >> 4) & 7), bool(attribute & 0x80))
        try:
            s.wait_for(matches, timeout=5)
        except AssertionError:
            self.fail(f"row {row}, column {column}: {s.cell(row, column)}, wanted attribute {attribute:#04x}")

    def open_editor(self):
        s = self.menu()
        s.keys("Down", "Enter")
        s.wait_for("Modem lights (lit)")
        return s

    def test_step_load_mono_and_save(self):
        s = self.open_editor()
        self.assertEqual(s.row(3)[11:13], MARKER)
        self.shows(s, 23, 30, 0x1F)  # status line, item 1, as the sample driver holds it
        self.assertIn("Current file status", s.row(10))

        s.keys("Enter")                 # item 1 foreground 0x1F -> 0x10
        self.shows(s, 23, 30, 0x10)
        self.shows(s, 3, 20, 0x10)      # its label
        s.keys("Down", "Space")         # item 2 background 0x79 -> 0x09
        self.shows(s, 9, 40, 0x09)      # the shaded background
        self.assertEqual(s.row(4)[11:13], MARKER)
        self.assertEqual(s.row(3)[11:13], "  ")

        s.keys("m")
        self.shows(s, 23, 30, 0x70)     # status line
        self.shows(s, 9, 2, 0x0F)       # side border
        self.shows(s, 16, 10, 0x08)     # shadow
        self.shows(s, 13, 74, 0x7F)     # lit light
        self.shows(s, 19, 55, 0x0F)     # block meter
        self.shows(s, 1, 12, 0x70)      # title line, never recoloured
        self.shows(s, 25, 2, 0x7F)      # key help
        self.assertEqual(s.row(4)[11:13], MARKER, "the marker stays on item 2")

        s.keys("Enter")                 # item 2 foreground 0x07 -> 0x08, after the set
        self.shows(s, 9, 40, 0x08)
        s.keys("Escape")
        s.wait_for("Quit and save settings")
        s.keys("Escape")
        s.wait_for("Save new settings")
        s.keys("Y")
        self.assertEqual(s.exit_code(), 0)

        block = self.block_offset()
        expected = list(MONO)
        expected[1] = 0x08
        self.assertEqual(list(read_bytes(self.driver)[block + COLOURS_AT:block + COLOURS_AT + 10]), expected)
        self.assertTrue(all(block + COLOURS_AT <= i < block + COLOURS_AT + 10 for i in self.changed_offsets()))


if __name__ == "__main__":
    unittest.main()
