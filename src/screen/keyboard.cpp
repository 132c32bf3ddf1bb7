/*
 * Turns platform keystrokes into one-byte key codes, and finds the scan code Alt gives with a
 * character's key. Reading takes a keystroke already waiting before it waits, and skips pasted
 * keystrokes unless the caller takes them.
 */
#include "screen/keyboard.h"

#include <string_view>

#include "screen/screen.h"

namespace qor {

KeyCode MapKeystroke(Keystroke k) {
  // A zero character marks a key without one: Up, scan 0x48, reads as 0xC8.
  if (k.character == 0) return Key::Extended(k.scan);
  return static_cast<KeyCode>(k.character & 0x7F);
}

std::optional<uint8_t> AltScan(char character) {
  struct Row {
    std::string_view keys;
    uint8_t firstScan;
  };
  static constexpr Row Rows[] = {
      {"qwertyuiop", Scan::Q},    {"asdfghjkl", Scan::A},     {"zxcvbnm", Scan::Z},
      {"1234567890", Scan::Alt1}, {"!@#$%^&*()", Scan::Alt1},
  };
  static constexpr Row Singles[] = {
      {"-_", Scan::AltMinus},  {"=+", Scan::AltEquals}, {"[{", Scan::LeftBracket}, {"]}", Scan::RightBracket},
      {";:", Scan::Semicolon}, {"'\"", Scan::Quote},    {"`~", Scan::BackQuote},   {"\\|", Scan::Backslash},
      {",<", Scan::Comma},     {".>", Scan::Period},    {"/?", Scan::Slash},       {" ", Scan::Space},
  };
  // Capitals fold to lower case, so A and a find the same row.
  if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  for (const Row& row : Rows) {
    std::size_t at = row.keys.find(character);
    // Row keys run in key order, so 'e', at position 2 of "qwertyuiop", gives 0x10 + 2 = 0x12. '!'
    // shares Alt1 with '1'.
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
  }
  for (const Row& single : Singles) {
    // Each single holds a key's unshifted and shifted character, which share one scan code.
    if (single.keys.find(character) != std::string_view::npos) return single.firstScan;
  }
  return std::nullopt;
}

namespace {

bool Takes(PastedText pasted, Keystroke key) { return !key.pasted || pasted == PastedText::Take; }

// A keystroke that has already arrived, or else the next one to come.
Keystroke NextKeystroke(Screen& screen) {
  if (std::optional<Keystroke> arrived = screen.platform.PollKeystroke()) return *arrived;
  return screen.platform.WaitKeystroke(screen);
}

}  // namespace

// Pasted keystrokes the reader does not take are dropped on the way.
KeyCode ReadKeyCode(Screen& screen, PastedText pasted) {
  Keystroke key = NextKeystroke(screen);
  while (!Takes(pasted, key)) key = NextKeystroke(screen);
  return MapKeystroke(key);
}

void FlushKeys(Screen& screen) {
  // Polls until nothing remains, without ever waiting.
  while (screen.platform.PollKeystroke()) {
  }
}

}  // namespace qor
