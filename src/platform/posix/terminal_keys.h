#pragma once
// Terminal input as PC keystrokes.
#include <cwchar>

#include "screen/platform.h"

namespace qor {

enum class KeyAction { Deliver, Drop, EscapeSequence, Redraw, Resize };

struct KeyRead {
  KeyAction action = KeyAction::Drop;
  Keystroke keystroke;
};

// One result of the curses wide-character read: a function key code, or a
// character.
KeyRead TranslateKey(bool isFunctionKey, wint_t value);

// Teaches the curses library the CSI and SS3 forms of the keys, whichever
// form the terminal description names.
void DefineExtraKeys();

}  // namespace qor
