/*
 * Wraps the backend's input and drawing hooks in one poll, wait and show loop, and checks for a
 * terminating signal at every look at the keys.
 */
#include "terminal/framed_platform.h"

#include "screen/console.h"
#include "screen/signal_notes.h"

namespace qor {
namespace {

void EndIfTerminating() {
  // For example, signal 15 ends the run with code 143.
  if (g_signals.terminateSignal) throw ProgramEnd{128 + g_signals.terminateSignal};
}

}  // namespace

std::optional<Keystroke> FramedPlatform::PollKeystroke() {
  CatchUp(false);
  EndIfTerminating();
  ReadArrived();
  std::optional<Keystroke> key = NextArrived();
  while (key && !frame_.ScreenShows()) key = NextArrived();
  EndOnBreakWhileHidden(frame_.ScreenShows());
  return key;
}

Keystroke FramedPlatform::WaitKeystroke(const Screen& screen) {
  while (true) {
    EndIfTerminating();
    CatchUp(true);
    Draw(screen);
    if (auto key = PollKeystroke()) return *key;
    // A redraw asked for while reading (a new size, Ctrl-L) is made at once.
    if (!frame_.RedrawDue()) WaitForInput();
  }
}

void FramedPlatform::Show(const Screen& screen) {
  // Nothing is drawn unless the display shows the program's screen.
  if (!holding_) return;
  CatchUp(false);
  Draw(screen);
}

}  // namespace qor
