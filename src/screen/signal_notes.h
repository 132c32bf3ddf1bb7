#pragma once
// Notes left by signal handlers for the program to act on at a safe point.
#include <csignal>

namespace qor {

struct SignalNotes {
  // Ctrl-C: the program's Ctrl-Break, acted on at the next console text.
  volatile std::sig_atomic_t breakNoted = 0;
  // SIGTERM, SIGHUP or SIGQUIT: end as soon as no file write is in progress.
  volatile std::sig_atomic_t terminateSignal = 0;
};

extern SignalNotes g_signals;

}  // namespace qor
