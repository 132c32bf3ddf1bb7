#include "screen/keyboard.h"

#include "screen/screen.h"

namespace qor {

KeyCode MapKeystroke(Keystroke k) {
  if (k.character == 0) return static_cast<KeyCode>(k.scan | 0x80);
  return static_cast<KeyCode>(k.character & 0x7F);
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
  while (screen.platform.PollKeystroke()) {
  }
}

}  // namespace qor
