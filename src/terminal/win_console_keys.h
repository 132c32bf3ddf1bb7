#pragma once
// Windows console key events as PC keystrokes: what the BIOS keyboard services
// report for the same key on a PC keyboard.
#include <optional>

#include "screen/platform.h"
#include "terminal/win_console_device.h"

namespace qor {

enum class WinConsoleKeyAction {
  Deliver,  // the keystroke, as often as the event repeats it
  Break,    // Ctrl-Break, or a Ctrl-C that reached the input as a key
  Drop,     // a release, a modifier alone, a character outside ASCII, an unknown key
};

struct WinConsoleKeyRead {
  WinConsoleKeyAction action = WinConsoleKeyAction::Drop;
  Keystroke keystroke;
};

WinConsoleKeyRead TranslateWinConsoleKey(const WinConsoleKeyEvent& event);

}  // namespace qor
