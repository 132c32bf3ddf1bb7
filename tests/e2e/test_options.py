"""The options screen in a real terminal: every item changed, saved, and the
driver file's bytes checked."""

import struct
import unittest

from harness import DriverTest, read_bytes
from screens import OPTIONS_SCREEN, answer_save_prompt

MARKER = "-►"
FOOTER = "   ↑↓ - select menu item │ Enter - change item │ ESC - return to main menu    "
HEX_PROMPT = "Type address in hex format │ Enter - use new value │ ESC - don't change │ "
PATH_PROMPT = "Type complete path for log │ Enter - use new entry │ ESC - don't change │ "

# Offsets inside the block.
COM_PORT, UART_BAUD, EFFECTIVE_BAUD, PORT_BASE, PORT_IRQ, OPTION_FLAGS = 38, 39, 43, 47, 55, 59
CDS_LOG_PATH, DSZ_LOG_PATH = 70, 150

# Terminal colours of the PC colours used here.
BLACK, GREY, BRIGHT_WHITE = 0, 7, 15

# Where each item's marker stands, in item order from 1.
MARKERS = ([(item + 5, 16) for item in range(1, 12)] + [(item - 6, 38) for item in range(12, 23)]
           + [(20, 16), (21, 16)])


class OptionsScreen(DriverTest, unittest.TestCase):
    def open_options(self):
        s = self.menu()
        s.keys("Enter")
        s.wait_for(lambda t: s.row(6)[15:17] == MARKER and "COM port  :" in t)
        self.item = 1
        return s

    def go_to(self, s, item):
        """Moves the marker down (wrapping) to the item and waits for it."""
        steps = (item - self.item) % 24
        for _ in range(steps):
            s.keys("Down", pause=0.01)
        row, column = MARKERS[item - 1]
        s.wait_for(lambda t: s.row(row)[column - 1:column + 1] == MARKER)
        self.item = item

    def enter_hex(self, s, item, text):
        self.go_to(s, item)
        s.keys("Enter")
        s.wait_for(HEX_PROMPT)
        s.type(text)
        s.keys("Enter")
        s.wait_for(lambda t: s.row(25)[1:79] == FOOTER)

    def enter_path(self, s, item, keys=(), text=""):
        self.go_to(s, item)
        s.keys("Enter")
        s.wait_for(PATH_PROMPT)
        s.keys(*keys, pause=0.01)
        # Pasted: more keys at once than a keyboard buffer holds, typed as
        # the field editor types a paste.
        s.paste(text.encode())
        s.keys("Enter")
        s.wait_for(lambda t: s.row(25)[1:79] == FOOTER)

    def press_enter(self, s, item, times=1):
        self.go_to(s, item)
        for _ in range(times):
            s.keys("Enter")

    def save(self, s):
        answer_save_prompt(s, OPTIONS_SCREEN, "y")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")

    def expected_file(self, patches):
        """The original file with {offset in block: bytes} written over it."""
        data = bytearray(self.original)
        at = self.block_offset()
        for offset, value in patches.items():
            data[at + offset:at + offset + len(value)] = value
        return bytes(data)

    def test_the_changes_of_a_typical_visit_reach_the_file_and_nothing_else(self):
        s = self.open_options()
        self.enter_hex(s, 4, "2f8")
        self.assertEqual(s.row(9)[29:32], "2F8")
        self.enter_path(s, 24, text="  c:\\logs\\dsz.log  ")
        s.wait_for(lambda t: s.row(21)[32:48] == "C:\\LOGS\\DSZ.LOG ")
        self.press_enter(s, 2)
        s.wait_for(lambda t: s.row(7)[29:39] == "57600     ")
        self.press_enter(s, 14)
        s.wait_for(lambda t: s.row(8)[60:64] == "None")
        self.press_enter(s, 16)
        s.wait_for(lambda t: s.row(10)[60:63] == "Yes")
        self.save(s)
        path = b"C:\\LOGS\\DSZ.LOG"
        expected = self.expected_file({
            PORT_BASE: struct.pack("<H", 0x2F8),
            UART_BAUD: struct.pack("<i", 57600),  # written back as a rate
            OPTION_FLAGS + 2: b"\x00",
            OPTION_FLAGS + 4: b"\x01",
            DSZ_LOG_PATH: bytes([len(path)]) + path,
        })
        self.assertEqual(read_bytes(self.driver), expected)
        at = self.block_offset()
        self.assertEqual(sorted(self.changed_offsets()),
                         [at + 40, at + 48, at + 61, at + 63] + list(range(at + 150, at + 166)))

    def test_every_item_can_be_changed_and_saved(self):
        s = self.open_options()
        self.press_enter(s, 1)                      # COM port 1 -> 2
        self.press_enter(s, 2, times=2)             # 38400 -> 57600 -> 115200
        self.press_enter(s, 3, times=3)             # UART -> 300 -> 600 -> 1200
        for item, text in ((4, "abc"), (6, "010"), (8, "1 2"), (10, "fff")):
            self.enter_hex(s, item, text)
        for item in (5, 7, 9, 11):
            self.press_enter(s, item)               # IRQ 4 -> 5, 3 -> 4
        for item in range(12, 23):
            self.press_enter(s, item)               # toggles; the handshake Fast -> None
        self.enter_path(s, 23, keys=["DC"] * 15, text="d:\\cds.log")
        self.enter_path(s, 24, text="e:" + "x" * 90)  # stops at the field's last cell
        s.wait_for(lambda t: s.row(21)[32:65] == "E:" + "X" * 30 + "→")
        self.assertEqual(s.row(13)[29:32], "000")
        self.save(s)

        cds, dsz = b"D:\\CDS.LOG", b"E:" + b"X" * 76
        expected = self.expected_file({
            COM_PORT: b"\x02",
            UART_BAUD: struct.pack("<i", 115200),
            EFFECTIVE_BAUD: struct.pack("<i", 1200),
            PORT_BASE: struct.pack("<4H", 0xABC, 0x10, 0, 0xFFF),  # an inner blank stores 0
            PORT_IRQ: bytes([5, 4, 5, 4]),
            OPTION_FLAGS: bytes([0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0]),
            CDS_LOG_PATH: bytes([len(cds)]) + cds,
            DSZ_LOG_PATH: bytes([len(dsz)]) + dsz,
        })
        self.assertEqual(read_bytes(self.driver), expected)

    def test_values_the_screen_cannot_show_survive_their_fields_and_the_save(self):
        """Another tool wrote a four-digit base, a rate outside the table and a
        path with blanks around it: opening their fields and leaving them as
        they opened, then saving another change, keeps every one of them."""
        cds = b" C:\\LOG  "
        self.original = self.expected_file({
            UART_BAUD: struct.pack("<i", 50000),
            PORT_BASE: struct.pack("<H", 0xE880),
            CDS_LOG_PATH: bytes([len(cds)]) + cds,
        })
        with open(self.driver, "wb") as f:
            f.write(self.original)
        s = self.open_options()
        for item, prompt, leave in ((4, HEX_PROMPT, "Escape"), (4, HEX_PROMPT, "Enter"), (23, PATH_PROMPT, "Enter")):
            self.go_to(s, item)
            s.keys("Enter")
            s.wait_for(prompt)
            s.keys(leave)
            s.wait_for(lambda t: s.row(25)[1:79] == FOOTER)
        self.assertEqual(s.row(9)[29:32], "880")
        self.press_enter(s, 1)  # COM port 1 -> 2: the save has something to write
        s.wait_for(lambda t: s.row(6)[29] == "2")
        self.save(s)
        self.assertEqual(read_bytes(self.driver), self.expected_file({COM_PORT: b"\x02"}))

    def test_the_panel_and_the_field_editor_look_as_drawn(self):
        s = self.open_options()
        self.assertEqual(s.row(25)[1:79], FOOTER)
        self.assertEqual(s.row(6)[15:30], "-►COM port  : 1")
        self.assertEqual(s.row(8)[39:64], "CTS/RTS handshake  : Fast")
        self.assertEqual(s.row(20)[17:47], "CDS log file = C:\\COMM\\CDS.LOG")
        for row, column, fg, bg in ((6, 20, BLACK, GREY), (6, 5, None, BLACK), (18, 30, None, BLACK),
                                    (25, 10, BLACK, GREY), (9, 30, BLACK, GREY)):
            cell = s.cell(row, column)
            self.assertEqual(cell.bg, bg, (row, column, cell))
            if fg is not None:
                self.assertEqual(cell.fg, fg, (row, column, cell))
        self.assertEqual(s.row(18)[0], "▐")
        self.assertEqual(s.row(18)[79], "▌")
        self.assertFalse(s.cursor()[2])

        self.go_to(s, 4)
        s.keys("Enter")
        s.wait_for(HEX_PROMPT)
        s.wait_for(lambda t: s.row(25)[75:78] == "OVR")
        self.assertEqual(s.cursor(), (9, 30, True))
        self.assertEqual(s.cell(9, 30).fg, BRIGHT_WHITE)
        self.assertEqual(s.cell(9, 30).bg, BLACK)
        s.keys("IC")
        s.wait_for(lambda t: s.row(25)[75:78] == "INS")
        self.assertEqual(s.cell(25, 76).bg, GREY)
        s.keys("Right")
        s.wait_for(lambda t: s.cursor() == (9, 31, True))
        s.type("7")
        s.wait_for(lambda t: s.row(9)[29:32] == "37F")
        s.keys("Escape")
        s.wait_for(lambda t: s.row(25)[1:79] == FOOTER)
        self.assertEqual(s.row(9)[29:32], "3F8")
        self.assertEqual(s.cell(9, 30).bg, GREY)
        self.assertFalse(s.cursor()[2])

        self.go_to(s, 23)
        s.keys("Enter")
        s.wait_for(PATH_PROMPT)
        self.assertEqual(s.cursor(), (24, 2, True))
        self.assertEqual(s.cell(24, 40).bg, GREY)
        s.keys("Escape")
        s.wait_for(lambda t: s.row(25)[1:79] == FOOTER)
        self.assertEqual(s.row(24)[1:79], " " * 78)
        self.assertEqual(s.cell(24, 40).bg, BLACK)
        self.assertEqual(s.row(24)[79], "▌")


if __name__ == "__main__":
    unittest.main()
