#include "screen/keyboard.h"

#include "screen/screen.h"

namespace qor {

KeyCode MapKeystroke(Keystroke k) {
  if (k.character == 0) return static_cast<KeyCode>(k.scan | 0x80);
  return static_cast<KeyCode>(k.character & 0x7F);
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

}  // namespace

bool KeyAvailable(Screen& screen) {
  if (!screen.pendingKeys.empty()) return true;
  if (auto key = screen.platform.PollKeystroke()) {
    screen.pendingKeys.push_back(*key);
    return true;
  }
  if (ScreenChangedSinceLastPoll(screen)) return false;
  screen.pendingKeys.push_back(screen.platform.WaitKeystroke(screen));
  return true;
}

KeyCode ReadKeyCode(Screen& screen) {
  if (screen.pendingKeys.empty()) {
    if (auto key = screen.platform.PollKeystroke()) {
      screen.pendingKeys.push_back(*key);
    } else {
      screen.pendingKeys.push_back(screen.platform.WaitKeystroke(screen));
    }
  }
  Keystroke k = screen.pendingKeys.front();
  screen.pendingKeys.pop_front();
  return MapKeystroke(k);
}

void FlushKeys(Screen& screen) {
  screen.pendingKeys.clear();
  while (screen.platform.PollKeystroke()) {
  }
}

}  // namespace qor
