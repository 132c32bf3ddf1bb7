#pragma once
// The one boundary between the program and the machine it shows its screen on.
#include <cstdint>
#include <optional>
#include <string>

namespace qor {

struct Screen;

// A keystroke as the PC keyboard services report it: a character code, or 0
// and a scan code for a key without a character. A character that came in a
// paste rather than from the keyboard is marked: only text entry takes it.
struct Keystroke {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool pasted = false;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // A keystroke that has already arrived, without waiting.
  virtual std::optional<Keystroke> PollKeystroke() = 0;
  // Shows the screen as it stands, then waits for the next keystroke, using no
  // processor time meanwhile. A platform that must end the run while waiting
  // (a terminating signal) throws ProgramEnd.
  virtual Keystroke WaitKeystroke(const Screen& screen) = 0;
  // Shows the screen as it stands, at once and without waiting for anything:
  // console text must be on the screen before the program goes on to the
  // step it announces.
  virtual void Show(const Screen& screen) = 0;
  virtual void Bell() = 0;
  // Shows the screen one last time and gives the terminal or console back as
  // the user had it.
  virtual void Close(const Screen&) {}
};

// Ends the run with an exit code; caught once at the top of the program so the
// terminal is restored on the way out. `why`, when not empty, is told after.
struct ProgramEnd {
  int exitCode;
  std::string why = {};
};

}  // namespace qor
