/*
 * Turns scripted key codes into keystrokes. Add, AddText and AddPaste append codes to the script.
 * WaitKeystroke takes them from its front and counts each wait. PollKeystroke reads only
 * typedAhead, so a poll never uses up the script.
 */
#include "support/scripted_platform.h"

#include "screen/signal_notes.h"

namespace qor {

Keystroke KeystrokeFor(int keyCode) {
  // Bit 0x100 marks a paste and is tested before the extended range, so 0x100 | 'a' gives
  // character 'a', pasted; only the low seven bits become the character.
  if (keyCode & ScriptPasted) return Keystroke{static_cast<uint8_t>(keyCode & 0x7F), 0, true};
  // Codes 128 to 255 are extended keys: 0x80 + scan code gives character 0 and that scan code, so
  // 0x80 + 0x48 gives scan code 0x48.
  if (keyCode >= 0x80) return Keystroke{0, static_cast<uint8_t>(keyCode & 0x7F)};
  return Keystroke{static_cast<uint8_t>(keyCode), 0};
}

void ScriptedPlatform::Add(const std::vector<int>& keyCodes) {
  script.insert(script.end(), keyCodes.begin(), keyCodes.end());
}

void ScriptedPlatform::AddText(const char* text) {
  for (; *text; ++text) script.push_back(static_cast<unsigned char>(*text));
}

void ScriptedPlatform::AddPaste(const char* text) {
  for (; *text; ++text) script.push_back(ScriptPasted | static_cast<unsigned char>(*text));
}

std::optional<Keystroke> ScriptedPlatform::PollKeystroke() {
  if (typedAhead.empty()) return std::nullopt;
  int code = typedAhead.front();
  typedAhead.pop_front();
  return KeystrokeFor(code);
}

Keystroke ScriptedPlatform::WaitKeystroke(const Screen&) {
  ++waits;
  // Ctrl-Break steps before the next key only raise the noted-break flag; they are never returned
  // as keystrokes.
  while (!script.empty() && script.front() == ScriptCtrlBreak) {
    g_signals.breakNoted = 1;
    script.pop_front();
  }
  // Throwing lets a test leave the editor's loop at this exact wait and inspect what was drawn.
  if (script.empty()) throw ScriptExhausted{};
  int code = script.front();
  script.pop_front();
  return KeystrokeFor(code);
}

}  // namespace qor
