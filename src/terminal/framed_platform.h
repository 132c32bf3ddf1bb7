#pragma once
// What the terminal's and the Windows console's platforms have in common:
// the frame that keeps what the display shows, and the rules of the wait for
// a key, written once here:
// - a terminating signal (or a closed window) ends the run with exit code
//   128 + its number, at the next look at the keys;
// - keys that arrive while only the notice shows are dropped: they would act
//   on a screen the user cannot see; a Ctrl-Break noted meanwhile ends the
//   run at once (console text, where it would act, cannot show);
// - the wait draws the screen first, then uses no processor time until
//   input arrives, a signal wakes it or the backend's deadline passes (an
//   Esc still to be told from the start of a key's sequence).
#include <optional>

#include "screen/platform.h"
#include "terminal/display_frame.h"

namespace qor {

class FramedPlatform : public Platform {
 public:
  std::optional<Keystroke> PollKeystroke() final;
  Keystroke WaitKeystroke(const Screen& screen) final;
  void Show(const Screen& screen) final;

 protected:
  // Takes in what happened to the display since the last look: a new size,
  // a continue. At a wait for a key (`atWait`), a suspend asked for is
  // carried out too.
  virtual void CatchUp(bool atWait) = 0;
  // Sends the frame's update to the display.
  virtual void Present(const FrameUpdate& update) = 0;
  // Reads the input that has arrived, without waiting.
  virtual void ReadArrived() = 0;
  // The next key of the input read, or none.
  virtual std::optional<Keystroke> NextArrived() = 0;
  // Waits, using no processor time, for input, a wake-up or the deadline.
  virtual void WaitForInput() = 0;

  void Draw(const Screen& screen) { Present(frame_.Next(screen)); }

  DisplayFrame frame_;
  bool holding_ = false;  // the display shows the program's screen
};

}  // namespace qor
