#pragma once
// Keystrokes as one-byte key codes.
#include <cstdint>
#include <optional>

#include "screen/platform.h"

namespace qor {

struct Screen;
using KeyCode = uint8_t;

// The scan codes the PC keyboard services give, named by key. A key pressed
// with Shift, Ctrl or Alt may give a code of its own; the numbered keys follow
// their first in order (F1-F10, Shift+F1-F10, Alt+1 to Alt+0, ...).
namespace Scan {
constexpr uint8_t Esc = 0x01, CtrlAt = 0x03, Backspace = 0x0E, Tab = 0x0F, Enter = 0x1C, Space = 0x39;
// The first key of each row of letters, and the punctuation keys (US layout).
constexpr uint8_t Q = 0x10, A = 0x1E, Z = 0x2C;
constexpr uint8_t LeftBracket = 0x1A, RightBracket = 0x1B, Semicolon = 0x27, Quote = 0x28, BackQuote = 0x29,
                  Backslash = 0x2B, Comma = 0x33, Period = 0x34, Slash = 0x35;
constexpr uint8_t F1 = 0x3B, F11 = 0x85, F12 = 0x86;
constexpr uint8_t Home = 0x47, Up = 0x48, PageUp = 0x49, Left = 0x4B, Keypad5 = 0x4C, Right = 0x4D, End = 0x4F,
                  Down = 0x50, PageDown = 0x51, Ins = 0x52, Del = 0x53;
constexpr uint8_t KeypadSlash = 0x35, KeypadStar = 0x37, KeypadMinus = 0x4A, KeypadPlus = 0x4E;
constexpr uint8_t ShiftF1 = 0x54, CtrlF1 = 0x5E, AltF1 = 0x68;
constexpr uint8_t ShiftF11 = 0x87, ShiftF12 = 0x88, CtrlF11 = 0x89, CtrlF12 = 0x8A, AltF11 = 0x8B, AltF12 = 0x8C;
constexpr uint8_t CtrlHome = 0x77, CtrlUp = 0x8D, CtrlPageUp = 0x84, CtrlLeft = 0x73, CtrlRight = 0x74, CtrlEnd = 0x75,
                  CtrlDown = 0x91, CtrlPageDown = 0x76, CtrlIns = 0x92, CtrlDel = 0x93, CtrlTab = 0x94;
constexpr uint8_t Alt1 = 0x78, AltMinus = 0x82, AltEquals = 0x83;
constexpr uint8_t AltHome = 0x97, AltUp = 0x98, AltPageUp = 0x99, AltLeft = 0x9B, AltRight = 0x9D, AltEnd = 0x9F,
                  AltDown = 0xA0, AltPageDown = 0xA1, AltIns = 0xA2, AltDel = 0xA3, AltTab = 0xA5;
}  // namespace Scan

namespace Key {
constexpr KeyCode Backspace = 8;
constexpr KeyCode Enter = 13;
constexpr KeyCode Esc = 27;
constexpr KeyCode Space = 32;
// A key without a character reads as 128 + its scan code.
constexpr KeyCode Extended(uint8_t scan) { return static_cast<KeyCode>(0x80 | scan); }
constexpr KeyCode Home = Extended(Scan::Home);
constexpr KeyCode Up = Extended(Scan::Up);
constexpr KeyCode Left = Extended(Scan::Left);
constexpr KeyCode Right = Extended(Scan::Right);
constexpr KeyCode End = Extended(Scan::End);
constexpr KeyCode Down = Extended(Scan::Down);
constexpr KeyCode Ins = Extended(Scan::Ins);
constexpr KeyCode Del = Extended(Scan::Del);
}  // namespace Key

// The scan code the PC keyboard gives with Alt held for a printable
// character's key (US layout; a shifted character shares its key's code);
// none for a character without such a key.
std::optional<uint8_t> AltScan(char character);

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
