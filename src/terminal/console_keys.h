#pragma once
// Console key events as PC keystrokes: what the BIOS keyboard services
// report for the same key on a PC keyboard.
#include <optional>

#include "screen/platform.h"
#include "terminal/console_device.h"

namespace qor {

enum class ConsoleKeyAction {
  Deliver,  // the keystroke, as often as the event repeats it
  Break,    // Ctrl-Break, or a Ctrl-C that reached the input as a key
  Drop,     // a release, a modifier alone, a character outside ASCII, an unknown key
};

struct ConsoleKeyRead {
  ConsoleKeyAction action = ConsoleKeyAction::Drop;
  Keystroke keystroke;
};

ConsoleKeyRead TranslateConsoleKey(const ConsoleKeyEvent& event);

}  // namespace qor
