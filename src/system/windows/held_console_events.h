#pragma once
// The console's Ctrl-C, Ctrl-Break and close events held back for a while: a
// held event waits, and ends the program as it would have when the hold ends.
// A command's save holds them so that, once begun, it is never cut short.
#include "cli/setup_main.h"

namespace qor {

class HeldConsoleEvents : public SignalHold {
 public:
  HeldConsoleEvents();
  ~HeldConsoleEvents() override;
  HeldConsoleEvents(const HeldConsoleEvents&) = delete;
  HeldConsoleEvents& operator=(const HeldConsoleEvents&) = delete;
};

}  // namespace qor
