#include "platform/posix/held_signals.h"

#include <initializer_list>

namespace qor {

HeldSignals::HeldSignals() {
  sigset_t held;
  sigfillset(&held);
  // A fault cannot wait: the program could not go on past it.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&held, fault);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace qor
