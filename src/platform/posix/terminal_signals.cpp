#include "platform/posix/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "screen/signal_notes.h"

namespace qor {

volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_suspendRequested = 0;
// Also tells a Ctrl-Z that the shell's fg came before setup had given the
// terminal back and stopped.
volatile std::sig_atomic_t g_continued = 0;

namespace {

int g_wakePipe[2] = {-1, -1};

void Wake() {
  if (g_wakePipe[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(g_wakePipe[1], &byte, 1);
  }
}

void OnSignal(int signal) {
  int savedErrno = errno;
  switch (signal) {
    case SIGINT:
      g_signals.breakNoted = 1;
      break;
    case SIGWINCH:
      g_resized = 1;
      break;
    case SIGTSTP:
      g_suspendRequested = 1;
      g_continued = 0;
      break;
    case SIGCONT:
      g_continued = 1;
      break;
    default:
      if (!g_signals.terminateSignal) g_signals.terminateSignal = signal;
      break;
  }
  Wake();
  errno = savedErrno;
}

// Those whose default ends the process, less the program's own faults.
std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGLOST
  signals.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
#endif
  return signals;
}

std::vector<int> HandledSignals() {
  std::vector<int> signals = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
  for (int signal : TerminatingSignals()) signals.push_back(signal);
  return signals;
}

struct SavedAction {
  int signal;
  struct sigaction action;
};
std::vector<SavedAction> g_saved;

bool SetNonBlockingAndCloseOnExec(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  int fdFlags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && fdFlags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

}  // namespace

bool OpenWakePipe() {
  if (g_wakePipe[0] >= 0) return true;
  int ends[2];
  if (::pipe(ends) != 0) return false;
  if (!SetNonBlockingAndCloseOnExec(ends[0]) || !SetNonBlockingAndCloseOnExec(ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  g_wakePipe[0] = ends[0];
  g_wakePipe[1] = ends[1];
  return true;
}

int WakeFd() { return g_wakePipe[0]; }

void DrainWakePipe() {
  char buffer[64];
  while (::read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void InstallSignalHandlers() {
  // No SA_RESTART: a signal must cut a blocked system call short.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  bool saving = g_saved.empty();
  for (int signal : HandledSignals()) {
    SavedAction saved{signal, {}};
    if (::sigaction(signal, &action, &saved.action) == 0 && saving) g_saved.push_back(saved);
  }
}

void RestoreSignalHandlers() {
  for (const SavedAction& saved : g_saved) ::sigaction(saved.signal, &saved.action, nullptr);
  g_saved.clear();
}

void StopAsJob() {
  sigset_t cont, previous;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &cont, &previous);
  if (!g_continued) {  // not already resumed by a quick fg
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop, &ours);
    // The whole group, as the terminal's own Ctrl-Z does: a shell script that
    // started setup (and stopped at the Ctrl-Z already) and setup stop and
    // continue together, so one fg resumes both.
    ::kill(0, SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

TerminalHandoverGuard::TerminalHandoverGuard() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &previous_);
}

TerminalHandoverGuard::~TerminalHandoverGuard() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace qor
