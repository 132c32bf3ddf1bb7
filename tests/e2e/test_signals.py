"""Signals, Ctrl-C, Ctrl-Z and resizes in every screen, in a real terminal:
the terminal is always given back as it was and the driver file keeps its
bytes."""

import os
import signal
import stat
import subprocess
import termios
import unittest

from harness import END_MARK, SETUP_BIN, DriverTest, read_bytes, terminal_contract
from screens import SCREENS, leave_without_saving, open_screen

# What a fresh terminal looks like; a run must leave it so.
CLEAN_MODES = {"alternate_on": "0", "cursor_flag": "1", "keypad_cursor_flag": "0", "keypad_flag": "0",
               "insert_flag": "0", "origin_flag": "0", "wrap_flag": "1", "mouse_any_flag": "0",
               "scroll_region_upper": "0", "scroll_region_lower": "24"}

# Every other signal whose default ends a process: the same end as SIGTERM.
OTHER_ENDING_SIGNALS = (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGXFSZ,
                        signal.SIGVTALRM, signal.SIGRTMIN)
# Faults: the program cannot carry on after one, and it ends by the signal itself.
FAULT_SIGNALS = (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
                 signal.SIGSYS)
# The modes the program runs in: keys one by one, unechoed, Ctrl-S a key.
PROGRAM_LINE_MODES = {"echo": False, "lines": False, "signals": True, "flow control": False, "cr to nl": False}


def line_modes(s):
    """Whether the pane's terminal echoes, edits lines, makes signals and
    keeps flow control, as a shell that repairs nothing finds it."""
    fd = os.open(s.tty(), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        iflag, _, _, lflag, *_ = termios.tcgetattr(fd)
    finally:
        os.close(fd)
    return {"echo": bool(lflag & termios.ECHO), "lines": bool(lflag & termios.ICANON),
            "signals": bool(lflag & termios.ISIG), "flow control": bool(iflag & termios.IXON),
            "cr to nl": bool(iflag & termios.ICRNL)}


class Ends(DriverTest, unittest.TestCase):
    def assert_terminal_restored(self, s):
        s.wait_for(END_MARK)
        self.assertEqual(s.modes(), CLEAN_MODES)
        self.assertEqual(line_modes(s), dict.fromkeys(("echo", "lines", "signals", "flow control", "cr to nl"), True))
        # Text written after the run comes out in the terminal's own colours.
        line = next(r for r in range(1, s.height + 1) if END_MARK in s.row(r))
        cell = s.cell(line, s.row(line).index(END_MARK) + 1)
        self.assertEqual((cell.fg, cell.bg, cell.bold, cell.blink, cell.reverse), (None, None, False, False, False))

    def assert_signal_ends_the_run(self, screen, sig):
        s = open_screen(self, screen)
        s.signal(sig)
        self.assertEqual(s.exit_code(), 128 + sig)
        self.assert_terminal_restored(s)
        self.assertEqual(read_bytes(self.driver), self.original)
        s.close()

    @terminal_contract("a terminating signal ends wine itself, before the program can act")
    def test_terminating_signals(self):
        for screen in SCREENS:
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                with self.subTest(screen=screen.name, signal=sig.name):
                    self.assert_signal_ends_the_run(screen, sig)

    @terminal_contract("a fault signal ends wine itself, before the program can act")
    def test_a_fault_gives_the_terminal_back_and_keeps_its_own_end(self):
        for sig in FAULT_SIGNALS:
            with self.subTest(signal=sig.name):
                s = open_screen(self, SCREENS[3])  # the field editor: cursor shown, keypad on
                s.signal(sig)
                code = s.exit_code()
                if "Sanitizer:DEADLYSIGNAL" in s.stderr():  # a sanitizer's report ends the run its own way
                    self.assertIn(sig.name[3:], s.stderr())
                else:
                    self.assertEqual(code, 128 + sig, "ended by the signal itself, as without a handler")
                self.assert_terminal_restored(s)
                self.assertEqual(read_bytes(self.driver), self.original)
                s.close()

    @terminal_contract("wine's console has no quit character")
    def test_ctrl_backslash_is_a_key_no_screen_uses(self):
        s = open_screen(self, SCREENS[3])
        before = s.text()
        s.keys("C-\\")
        self.assertEqual(s.settle(), before)
        self.assertFalse(os.path.exists(s.status_file), "the run goes on")
        leave_without_saving(self, s, SCREENS[3])

    @terminal_contract("a terminating signal ends wine itself, before the program can act")
    def test_every_other_ending_signal_ends_the_same_way(self):
        for sig in OTHER_ENDING_SIGNALS:
            with self.subTest(signal=signal.Signals(sig).name):
                self.assert_signal_ends_the_run(SCREENS[3], sig)  # the field editor: cursor shown, keypad on

    @terminal_contract("the terminal's flow control meets wine's console, and the test ends by a signal")
    def test_ctrl_s_is_no_flow_control(self):
        s = self.menu()
        s.keys("C-s", "Down")
        s.wait_for(lambda _: s.row(12)[25] == "-")
        s.keys("C-s")
        s.signal(signal.SIGTERM)
        self.assertEqual(s.exit_code(), 128 + signal.SIGTERM)
        self.assert_terminal_restored(s)

    def test_ctrl_c_is_the_break_acted_on_at_the_save(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen)
                s.keys("C-c")
                s.keys(*screen.to_save_prompt)
                s.wait_for("Save new settings")
                s.keys("y")
                self.assertEqual(s.exit_code(), 255)
                self.assertEqual(s.stderr(), "Updating QOR.EXE with new configuration... ^C\n")
                self.assert_terminal_restored(s)
                self.assertEqual(read_bytes(self.driver), self.original)
                s.close()

    @terminal_contract("job control stops wine, not the program")
    def test_ctrl_z_gives_the_terminal_back_and_resume_redraws(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen, job_control=True)
                before = s.text(), s.cursor()
                s.keys("C-z")
                s.wait_for(lambda _: s.stopped())
                s.wait_for(lambda _: not s.alternate_screen())
                self.assertTrue(s.cursor()[2], "the cursor shows while the job is stopped")
                s.resume()
                s.wait_for(screen.shows)
                self.assertEqual(s.settle(), before[0])
                # A hidden cursor may stand anywhere; a shown one where it was.
                self.assertEqual(s.cursor() if before[1][2] else False, before[1] if before[1][2] else s.cursor()[2])
                self.assertTrue(s.alternate_screen())
                leave_without_saving(self, s, screen)
                s.close()


    def assert_running_in_its_own_modes(self, s):
        """The menu shows and acts on keys at once, unechoed."""
        s.wait_for("Quit and save settings")
        s.keys("Down")
        s.wait_for(lambda _: s.row(12)[25] == "-")
        self.assertEqual(line_modes(s), PROGRAM_LINE_MODES)
        s.keys("Escape", "n")
        self.assertEqual(s.exit_code(), 0)
        self.assert_terminal_restored(s)

    @terminal_contract("job control stops wine, not the program")
    def test_started_in_the_background_it_takes_the_terminal_at_fg(self):
        s = self.start(job_control=True, background=True)
        s.wait_for(lambda _: s.stopped())  # for setting the terminal's modes from the background
        self.assertFalse(s.alternate_screen(), "nothing shows before the job is in front")
        s.resume()
        self.assert_running_in_its_own_modes(s)

    @terminal_contract("job control stops wine, not the program")
    def test_ctrl_z_bg_fg_brings_its_modes_back(self):
        s = self.menu(job_control=True)
        s.keys("C-z")
        s.wait_for(lambda _: s.stopped())
        s.resume("bg")  # running in the background, it stops again for the terminal
        s.resume("fg")
        self.assert_running_in_its_own_modes(s)

    @terminal_contract("job control stops wine, not the program")
    def test_modes_changed_while_it_was_stopped_are_set_again_at_fg(self):
        s = self.menu(job_control=True)
        s.signal(signal.SIGSTOP)  # stopped from elsewhere: nothing given back
        s.wait_for(lambda _: s.stopped())
        subprocess.run(["stty", "-F", s.tty(), "sane", "ixon"], check=True)  # as the user's shell may meanwhile
        s.resume()
        self.assert_running_in_its_own_modes(s)

    @terminal_contract("job control stops wine, not the program")
    def test_ctrl_z_from_a_script_resumes_at_one_fg(self):
        script = os.path.join(self.dir, "run-setup")
        with open(script, "w") as f:
            f.write(f"#!/bin/bash\n{SETUP_BIN} \"$@\"\nexit $?\n")
        os.chmod(script, stat.S_IRWXU)
        for attempt in range(4):  # it hung about every other time
            with self.subTest(attempt=attempt):
                s = self.start(binary=script, job_control=True)
                s.wait_for("Quit and save settings")
                s.keys("C-z")
                s.wait_for(lambda _: s.stopped())
                s.wait_for(lambda _: not s.alternate_screen())
                s.resume()
                s.wait_for("Quit and save settings")
                s.keys("Down")
                s.wait_for(lambda _: s.row(12)[25] == "-")
                s.keys("Escape", "n")
                self.assertEqual(s.exit_code(), 0)
                self.assert_terminal_restored(s)
                s.close()


@terminal_contract("wine's console keeps the size it started with")
class Resizes(DriverTest, unittest.TestCase):
    def test_every_screen_follows_the_terminal_size(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen)
                full = s.lines()
                row, column, shown = s.cursor()

                s.resize(80, 24)  # the title row is left out
                s.wait_for(lambda _: s.lines() == full[1:])
                if shown:
                    self.assertEqual(s.cursor(), (row - 1, column, True))

                s.resize(100, 40)  # centred in a blank surround
                top, left = (40 - 25) // 2, (100 - 80) // 2
                framed = [" " * left + line.ljust(80) + " " * left for line in full]
                s.wait_for(lambda _: [l.ljust(100) for l in s.lines()[top:top + 25]] == framed)
                self.assertEqual(s.lines()[:top], [""] * top)
                if shown:
                    self.assertEqual(s.cursor(), (row + top, column + left, True))

                s.resize(60, 20)
                s.wait_for(lambda t: t.strip() == "Please make this terminal at least 80x24 to use qor-setup.")
                self.assertFalse(s.cursor()[2])

                s.resize(80, 25)
                s.wait_for(lambda _: s.lines() == full)
                self.assertEqual(s.cursor() if shown else s.cursor()[2], (row, column, shown) if shown else False)
                s.close()

    def test_under_the_notice_keys_are_dropped_and_ctrl_c_ends_at_once(self):
        for screen in SCREENS:
            with self.subTest(screen=screen.name):
                s = open_screen(self, screen)
                s.resize(80, 23)
                s.wait_for(lambda t: t.strip() == "Please make this terminal at least 80x24 to use qor-setup.")
                s.keys("Escape", "y", "Enter", "Escape", "y")
                s.keys("C-c")
                self.assertEqual(s.exit_code(), 255)
                self.assertEqual(read_bytes(self.driver), self.original)
                s.wait_for(END_MARK)
                self.assertEqual(s.modes()["alternate_on"], "0")
                self.assertTrue(s.cursor()[2])
                self.assertEqual(line_modes(s), dict.fromkeys(("echo", "lines", "signals", "flow control", "cr to nl"), True))
                s.close()


if __name__ == "__main__":
    unittest.main()
