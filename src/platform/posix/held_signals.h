#pragma once
// Signals held back for a while: a held signal waits, and acts as it would
// have when the hold ends. A save holds them so that, once begun, it is
// neither cut short nor has one of its system calls interrupted.
#include <signal.h>

namespace qor {

// Holds every signal that can be held, except the faults the program itself
// raises, for its lifetime. Holds nest, the inner one ending first.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace qor
