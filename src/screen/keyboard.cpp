#include "screen/keyboard.h"

#include <string_view>

#include "screen/screen.h"

namespace qor {

KeyCode MapKeystroke(Keystroke k) {
  if (k.character == 0) return Key::Extended(k.scan);
  return static_cast<KeyCode>(k.character & 0x7F);
}

std::optional<uint8_t> AltScan(char character) {
  struct Row {
    std::string_view keys;
    uint8_t firstScan;
  };
  static constexpr Row Rows[] = {
      {"qwertyuiop", Scan::Q}, {"asdfghjkl", Scan::A}, {"zxcvbnm", Scan::Z},
      {"1234567890", Scan::Alt1}, {"!@#$%^&*()", Scan::Alt1},
  };
  static constexpr Row Singles[] = {
      {"-_", Scan::AltMinus},    {"=+", Scan::AltEquals}, {"[{", Scan::LeftBracket}, {"]}", Scan::RightBracket},
      {";:", Scan::Semicolon},   {"'\"", Scan::Quote},    {"`~", Scan::BackQuote},   {"\\|", Scan::Backslash},
      {",<", Scan::Comma},       {".>", Scan::Period},    {"/?", Scan::Slash},       {" ", Scan::Space},
  };
  if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  for (const Row& row : Rows) {
    std::size_t at = row.keys.find(character);
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
  }
  for (const Row& single : Singles) {
    if (single.keys.find(character) != std::string_view::npos) return single.firstScan;
  }
  return std::nullopt;
}

namespace {

bool ScreenChangedSinceLastPoll(Screen& s) {
  bool changed = s.cells != s.polledCells || s.cursorRow != s.polledCursorRow ||
                 s.cursorColumn != s.polledCursorColumn || s.cursorShape != s.polledCursorShape;
  if (changed) {
    s.polledCells = s.cells;
    s.polledCursorRow = s.cursorRow;
    s.polledCursorColumn = s.cursorColumn;
    s.polledCursorShape = s.cursorShape;
  }
  return changed;
}

bool Takes(PastedText pasted, Keystroke key) { return !key.pasted || pasted == PastedText::Take; }

// A keystroke that has already arrived, into the pending ones; pasted ones
// the reader does not take are dropped on the way.
bool PollPending(Screen& screen, PastedText pasted) {
  while (!screen.pendingKeys.Empty() && !Takes(pasted, screen.pendingKeys.Front())) screen.pendingKeys.Pop();
  if (!screen.pendingKeys.Empty()) return true;
  while (auto key = screen.platform.PollKeystroke()) {
    if (Takes(pasted, *key)) return screen.pendingKeys.Push(*key);
  }
  return false;
}

void WaitPending(Screen& screen, PastedText pasted) {
  while (true) {
    Keystroke key = screen.platform.WaitKeystroke(screen);
    if (Takes(pasted, key) && screen.pendingKeys.Push(key)) return;
  }
}

}  // namespace

bool KeyAvailable(Screen& screen, PastedText pasted) {
  if (PollPending(screen, pasted)) return true;
  if (ScreenChangedSinceLastPoll(screen)) return false;
  WaitPending(screen, pasted);
  return true;
}

KeyCode ReadKeyCode(Screen& screen, PastedText pasted) {
  if (!PollPending(screen, pasted)) WaitPending(screen, pasted);
  return MapKeystroke(*screen.pendingKeys.Pop());
}

void FlushKeys(Screen& screen) {
  screen.pendingKeys.Clear();
  while (screen.platform.PollKeystroke()) {
  }
}

}  // namespace qor
