#pragma once
// Signals held back for a while: a held signal waits, and acts as it would
// have when the hold ends. A save holds them so that, once begun, it is
// neither cut short nor has one of its system calls interrupted; handing the
// terminal back holds SIGTTOU, so that it works even after the shell has
// taken the terminal over.
#include <signal.h>

#include <initializer_list>

namespace qor {

// The faults the program itself raises. It could not go on past one, so they
// are never held; their handler gives the terminal back and passes them on.
inline constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};

// Holds signals for its lifetime. Holds nest, the inner one ending first.
class HeldSignals {
 public:
  // Every signal that can be held, less the faults.
  HeldSignals();
  // Only these.
  explicit HeldSignals(std::initializer_list<int> signals);
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  void Hold(const sigset_t& held);
  sigset_t previous_;
};

}  // namespace qor
