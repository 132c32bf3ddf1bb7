/*
 * Blocks signals for the object's lifetime, either all but the fault signals or just those given,
 * and saves the earlier mask so the destructor restores it exactly.
 */
#include "system/posix/held_signals.h"

namespace qor {

HeldSignals::HeldSignals() {
  sigset_t held;
  sigfillset(&held);
  for (int fault : FaultSignals) sigdelset(&held, fault);
  Hold(held);
}

HeldSignals::HeldSignals(std::initializer_list<int> signals) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : signals) sigaddset(&held, signal);
  Hold(held);
}

void HeldSignals::Hold(const sigset_t& held) { ::sigprocmask(SIG_BLOCK, &held, &previous_); }

HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace qor
