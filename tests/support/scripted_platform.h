#pragma once
// A platform for tests: keys come from a script, frames are recorded.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "screen/platform.h"
#include "screen/screen.h"

namespace qor {

// Thrown when the program waits for a key the script does not hold, so a test
// can stop a loop at any point and look at the screen.
struct ScriptExhausted {};

// A scripted step: a key code as the program reads it, or a Ctrl-Break.
constexpr int ScriptCtrlBreak = -1;
// Marks a scripted character as pasted rather than typed.
constexpr int ScriptPasted = 0x100;

class ScriptedPlatform : public Platform {
 public:
  ScriptedPlatform() = default;
  explicit ScriptedPlatform(const std::vector<int>& keyCodes) { Add(keyCodes); }

  // Key codes as the program reads them (extended keys as 128 + scan code).
  void Add(const std::vector<int>& keyCodes);
  void AddText(const char* text);
  // Text as the terminal gives a paste: each character marked as pasted.
  void AddPaste(const char* text);

  std::optional<Keystroke> PollKeystroke() override;
  Keystroke WaitKeystroke(const Screen& screen) override;
  void Show(const Screen& screen) override { shown.push_back(screen.cells); }
  void Bell() override { ++bells; }

  int waits = 0;
  int bells = 0;
  std::vector<CellBuffer> shown;  // every screen shown without a wait, in order
  std::deque<int> script;
  std::deque<int> typedAhead;  // keys already arrived: polled without a wait
};

// The keystroke that reads as this key code (pasted with ScriptPasted).
Keystroke KeystrokeFor(int keyCode);

}  // namespace qor
