"""The main menu, the save prompt and the refusals, in a real terminal."""

import os
import signal
import time
import unittest

from harness import FSYNC_GATE_LIB, LAUNCHER, TERMINAL_FAULTS_LIB, DriverTest, read_bytes, terminal_contract
from screens import OPTIONS_SCREEN

MARKER = "-►"


class MainMenu(DriverTest, unittest.TestCase):
    def test_marker_moves_and_wraps(self):
        s = self.menu()
        self.assertEqual(s.row(11)[25:27], MARKER)
        s.keys("Up")
        s.wait_for(lambda t: s.row(13)[25:27] == MARKER)
        self.assertEqual(s.row(11)[25:27], "  ")
        s.keys("Down", "Down")
        s.wait_for(lambda t: s.row(12)[25:27] == MARKER)
        self.assertFalse(s.cursor()[2], "the cursor stays hidden in the menu")
        if not LAUNCHER:  # a console has its own screen buffer, which wine does not show as one
            self.assertTrue(s.alternate_screen())

    def test_key_sequences_are_never_split_into_stray_keys(self):
        s = self.menu()
        # Ctrl-Down, an unknown function key and a typed non-ASCII letter: none
        # may reach the menu as an Esc (which would open the save prompt).
        s.raw(b"\x1b[1;5B\x1b[99~\xc3\xb1")
        s.raw(b"\x1bOB")  # Down in its SS3 form
        s.wait_for(lambda t: s.row(12)[25:27] == MARKER)
        s.raw(b"\x1b[B")  # Down in its CSI form
        s.wait_for(lambda t: s.row(13)[25:27] == MARKER)
        self.assertNotIn("Save new settings", s.text())
        s.raw(b"\x1b")  # a lone Esc
        s.wait_for("Save new settings")

    def test_answer_n_leaves_the_file_and_exits_0(self):
        s = self.menu()
        s.keys("Escape")
        s.wait_for("Save new settings in QOR.EXE <Y or N> ?")
        s.keys("Enter", "x", "n")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)
        self.assertEqual(s.stderr(), "")
        self.assertFalse(s.alternate_screen())

    def test_answer_y_writes_the_same_block_back(self):
        s = self.menu()
        s.keys("Up", "Enter")
        s.wait_for("Save new settings")
        s.keys("Y")
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(read_bytes(self.driver), self.original)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")

    @terminal_contract("the slow disk is loaded into this system's own binaries only")
    @unittest.skipUnless(FSYNC_GATE_LIB, "needs the slow-disk library")
    def test_the_progress_line_shows_while_the_save_waits_for_the_disk(self):
        gate = os.path.join(self.dir, ".disk-busy")
        open(gate, "w").close()
        asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
        s = self.menu(env={"LD_PRELOAD": FSYNC_GATE_LIB, "SETUP_TEST_FSYNC_GATE": gate, "ASAN_OPTIONS": asan})
        s.keys("Enter")
        s.wait_for("COM port  :")
        s.keys("Enter")  # the next COM port: a change the save must write
        s.keys(*OPTIONS_SCREEN.to_save_prompt)
        s.wait_for("Save new settings")
        s.keys("y")
        s.wait_for(lambda t: t.strip() == "Updating QOR.EXE with new configuration...")
        self.assertFalse(os.path.exists(s.status_file), "the save is still waiting for the disk")
        os.remove(gate)
        self.assertEqual(s.exit_code(), 0)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... OK\n")
        self.assertNotEqual(read_bytes(self.driver), self.original)

    def test_ctrl_c_takes_effect_at_the_save(self):
        s = self.menu()
        s.keys("C-c")
        s.keys("Escape")
        s.wait_for("Save new settings")
        s.keys("y")
        self.assertEqual(s.exit_code(), 255)
        self.assertEqual(read_bytes(self.driver), self.original)
        self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ^C\n")

    @terminal_contract("a terminating signal ends wine itself, before the program can act")
    def test_sigterm_in_the_menu_restores_the_terminal(self):
        s = self.menu()
        s.signal(signal.SIGTERM)
        self.assertEqual(s.exit_code(), 128 + signal.SIGTERM)
        self.assertFalse(s.alternate_screen())
        self.assertTrue(s.cursor()[2])
        self.assertEqual(read_bytes(self.driver), self.original)


@terminal_contract("the failing terminal is loaded into this system's own binaries only")
@unittest.skipUnless(TERMINAL_FAULTS_LIB, "needs the failing-terminal library")
class FailingTerminal(DriverTest, unittest.TestCase):
    """A terminal whose device reports errors while a file exists."""

    def failing(self, direction):
        gate = os.path.join(self.dir, f".{direction}-fails")
        asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
        s = self.menu(env={"LD_PRELOAD": TERMINAL_FAULTS_LIB, f"SETUP_TEST_TERMINAL_{direction.upper()}_FAULT": gate,
                           "ASAN_OPTIONS": asan})
        return s, gate

    def test_a_read_that_fails_ends_the_run_with_a_word(self):
        s, gate = self.failing("read")
        open(gate, "w").close()
        s.keys("Down")
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(), "Attempting to read QOR.EXE file... OK\nTesting QOR.EXE file... OK\n"
                                     "qor-setup: the terminal could not be read (input/output error)\n")
        self.assertFalse(s.alternate_screen())
        self.assertEqual(read_bytes(self.driver), self.original)

    def test_the_terminal_is_given_back_once_it_takes_writes_again(self):
        s, gate = self.failing("write")
        open(gate, "w").close()
        s.keys("Escape", "n")
        time.sleep(0.5)
        self.assertTrue(s.alternate_screen(), "the terminal took the hand-back while it failed writes")
        os.remove(gate)
        self.assertEqual(s.exit_code(), 0)
        self.assertFalse(s.alternate_screen())
        self.assertTrue(s.cursor()[2], "the cursor is still hidden")
        self.assertEqual(read_bytes(self.driver), self.original)


class Refusals(DriverTest, unittest.TestCase):
    def test_missing_file(self):
        os.remove(self.driver)
        s = self.start()
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(), "Attempting to read QOR.EXE file... ERROR!\n"
                                     "qor-setup: no QOR.EXE in this folder (use --file PATH)\n")
        self.assertFalse(os.path.exists(self.driver), "no file is ever created")

    def test_foreign_file(self):
        data = bytearray(self.original)
        data[self.block_offset() + 26] = ord("W")  # the version tag's first letter
        with open(self.driver, "wb") as f:
            f.write(data)
        s = self.start()
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(),
                         "Attempting to read QOR.EXE file... OK\nTesting QOR.EXE file... ERROR! This is not Qor 1.10 .\n"
                         "qor-setup: QOR.EXE: is not a QOr 1.10 driver: its configuration block is of another version\n")
        self.assertEqual(read_bytes(self.driver), bytes(data))

    def test_read_only_file(self):
        os.chmod(self.driver, 0o444)
        s = self.start()
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(), "Attempting to read QOR.EXE file... ERROR!\nqor-setup: QOR.EXE: permission denied\n")
        self.assertEqual(read_bytes(self.driver), self.original)

    def test_the_reason_names_the_file_given_while_the_screen_lines_stay(self):
        os.makedirs(os.path.join(self.dir, "node7"))
        os.rename(self.driver, os.path.join(self.dir, "node7", "QORN2.EXE"))
        os.chmod(os.path.join(self.dir, "node7", "QORN2.EXE"), 0o444)
        s = self.start("--file", "node7/qorn2.exe")
        self.assertEqual(s.exit_code(), 1)
        self.assertEqual(s.stderr(), "Attempting to read QOR.EXE file... ERROR!\n"
                                     "qor-setup: node7/QORN2.EXE: permission denied\n")

    def test_lower_case_name_is_found(self):
        os.rename(self.driver, os.path.join(self.dir, "qor.exe"))
        s = self.menu()
        s.keys("Escape", "y")
        self.assertEqual(s.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
