#pragma once
// A system call that a signal's handler cut short (it failed with EINTR) is
// made again; each caller names the rule it follows. The program's handlers
// are installed without SA_RESTART, so that a signal wakes a blocked wait:
// every other call must say what an interruption means to it.
#include <cerrno>

#include "screen/signal_notes.h"

namespace qor {

enum class OnInterrupt {
  // Made again whatever the signal: a step of the save, which, once begun,
  // is finished, and the fault handler's last settings of the terminal.
  Retry,
  // Made again unless the signal ends the run: a terminal call, which may be
  // cut short by a stopped background job being brought to the front, must
  // not keep a run that is ending.
  RetryUnlessEnding,
};

// Async-signal-safe with OnInterrupt::Retry.
template <typename Call>
auto RetryInterrupted(OnInterrupt rule, Call call) -> decltype(call()) {
  while (true) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
    if (rule == OnInterrupt::RetryUnlessEnding && g_signals.terminateSignal) return result;
  }
}

}  // namespace qor
