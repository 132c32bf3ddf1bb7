#pragma once
// Keystrokes as one-byte key codes.
#include <cstdint>

#include "screen/platform.h"

namespace qor {

struct Screen;
using KeyCode = uint8_t;

namespace Key {
constexpr KeyCode Backspace = 8;
constexpr KeyCode Enter = 13;
constexpr KeyCode Esc = 27;
constexpr KeyCode Space = 32;
constexpr KeyCode Home = 199;
constexpr KeyCode Up = 200;
constexpr KeyCode Left = 203;
constexpr KeyCode Right = 205;
constexpr KeyCode End = 207;
constexpr KeyCode Down = 208;
constexpr KeyCode Ins = 210;
constexpr KeyCode Del = 211;
}  // namespace Key

// A key without a character gives 128 + its scan code; any other its
// character code with bit 7 cleared.
KeyCode MapKeystroke(Keystroke keystroke);

// Whether pasted text reaches the reader: only text entry takes it; on any
// other screen a paste is dropped whole, so that pasted text never answers a
// prompt or chooses an item.
enum class PastedText { Drop, Take };

// The next keystroke, removed. Before one has arrived the screen is shown as
// it stands and the wait uses no processor time: each screen's loop draws,
// reads a key, then acts on it.
KeyCode ReadKeyCode(Screen& screen, PastedText pasted = PastedText::Drop);

// The key code of a to z as the capital letter; every other code unchanged.
constexpr KeyCode UpperCaseKey(KeyCode key) {
  return key >= 'a' && key <= 'z' ? static_cast<KeyCode>(key - 0x20) : key;
}

// Drops every keystroke already typed.
void FlushKeys(Screen& screen);

}  // namespace qor
