"""Every full screen of the program: the keys that reach it from the start of
a run, a text that shows it is there, and the keys that lead from it to the
save prompt. A new screen is one more line."""

from collections import namedtuple

from harness import read_bytes

Screen = namedtuple("Screen", "name reach shows to_save_prompt")

SCREENS = [
    Screen("main menu", [], "Quit and save settings", ["Escape"]),
    Screen("save prompt", ["Escape"], "Save new settings in QOR.EXE", []),
    Screen("options screen", ["Enter"], "COM port  :", ["Escape", "Escape"]),
    Screen("field editor", ["Enter", "Up", "Enter"], "Type complete path for log", ["Escape"] * 3),
    Screen("colour editor", ["Down", "Enter"], "Modem lights (lit)", ["Escape", "Escape"]),
]
OPTIONS_SCREEN = SCREENS[2]


def open_screen(test, screen, **kwargs):
    """Starts a run in `test` (a DriverTest) and goes to `screen`."""
    s = test.menu(**kwargs)
    s.keys(*screen.reach)
    s.wait_for(screen.shows)
    s.settle()
    return s


def answer_save_prompt(s, screen, answer):
    """From `screen`, goes to the save prompt and answers it."""
    s.keys(*screen.to_save_prompt)
    s.wait_for("Save new settings")
    s.keys(answer)


def leave_without_saving(test, s, screen):
    """From `screen`, goes to the save prompt, answers N and checks that the
    run ended with 0 and the driver file is as it was."""
    answer_save_prompt(s, screen, "n")
    test.assertEqual(s.exit_code(), 0)
    test.assertEqual(read_bytes(test.driver), test.original)
