#pragma once
// What the terminal platform needs of a terminal, so that its rules run
// against a scripted terminal in the tests as well as against a real one
// (POSIX: its description, modes, input and signals).
#include <optional>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/terminal_layout.h"
#include "terminal/terminal_renderer.h"

namespace qor {

// What the platform is told of a terminal when it opens.
struct TerminalDescription {
  TerminalCapabilities capabilities;
  ColourMode colours = ColourMode::Full16;
  std::vector<NamedKey> keys;  // the key strings its description names
  KeyTime escapeDelay{25};
  InputEncoding encoding = InputEncoding::Utf8;
};

class TerminalDevice {
 public:
  virtual ~TerminalDevice() = default;
  // Into the program's modes: keys one at a time, the alternate screen, the
  // keypad's keys as named, pastes marked, the program's title. A fault
  // gives the terminal back with `releaseFromAnyState` first. The bytes go
  // out with the next Write. False when the terminal cannot be set up.
  virtual bool Take(const std::string& releaseFromAnyState) = 0;
  // The program's modes again, after a continue: while the program was
  // stopped, the shell may have put its own back. The title stays.
  virtual void TakeModesAgain() = 0;
  // The terminal as the user had it, `release` sent first. Never stops the
  // program, even where the shell has already taken the terminal back.
  virtual void GiveBack(const std::string& release) = 0;
  // After the run's last GiveBack: signals act as they did before.
  virtual void Finish() = 0;
  // Stops the program as the shell stops a job (Ctrl-Z); returns once
  // it is continued.
  virtual void Suspend() = 0;

  virtual DisplaySize WindowSize() = 0;
  virtual void Write(const std::string& bytes) = 0;
  // What the terminal has sent, added to `into` (whose memory the caller
  // keeps, so that a flood of keys costs no allocations). With nothing there
  // yet, first waits, using no processor time, for input or a wake-up (a
  // signal), at most `wait` (none: no limit; zero: not at all). A terminal
  // that has gone away ends the run as a hang-up would.
  virtual void Read(std::optional<KeyTime> wait, std::string& into) = 0;
  virtual KeyTime Now() = 0;
  virtual void Bell() = 0;

  // The notes the signals leave. Resized: since WindowSize was last asked.
  // Continued: since the modes were last taken. SuspendAsked: since last
  // asked.
  virtual bool Resized() = 0;
  virtual bool Continued() = 0;
  virtual bool SuspendAsked() = 0;
};

}  // namespace qor
