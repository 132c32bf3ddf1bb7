#include "system/posix/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <vector>

#include "screen/signal_notes.h"
#include "system/posix/held_signals.h"
#include "system/posix/retry_interrupted.h"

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
    case SIGINT: g_signals.breakNoted = 1; break;
    case SIGWINCH: g_resized = 1; break;
    case SIGTSTP:
      g_suspendRequested = 1;
      g_continued = 0;
      break;
    case SIGCONT: g_continued = 1; break;
    default:
      if (!g_signals.terminateSignal) g_signals.terminateSignal = signal;
      break;
  }
  Wake();
  errno = savedErrno;
}

// Those whose default ends the process, less the program's own faults.
std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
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

// What each fault did before the program's handler: its default, or a
// sanitizer's handler, to pass the fault on to.
struct sigaction g_beforeFault[std::size(FaultSignals)];

// Made ready while the terminal is held, for the fault handler to use as it is.
std::string g_handBackBytes;
struct termios g_handBackModes {};
int g_handBackFd = -1;
volatile std::sig_atomic_t g_handBackArmed = 0;

// Room for the fault handler when the fault is a stack overflow.
alignas(16) char g_faultStack[64 * 1024];

void WriteAllForFault(int fd, const char* data, std::size_t size) {
  // Bounded: a terminal that takes nothing must not keep a dying program.
  for (int tries = 0; size > 0 && tries < 20; ++tries) {
    ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      struct pollfd out = {fd, POLLOUT, 0};
      ::poll(&out, 1, 100);
    } else if (!(written < 0 && errno == EINTR)) {
      return;
    }
  }
}

// Async-signal-safe calls only: write, poll and tcsetattr.
void HandTerminalBackForFault() {
  if (!g_handBackArmed) return;
  g_handBackArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  WriteAllForFault(g_handBackFd, g_handBackBytes.data(), g_handBackBytes.size());
  RetryInterrupted(OnInterrupt::Retry, [] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &g_handBackModes); });
}

void OnFault(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  HandTerminalBackForFault();
  for (std::size_t i = 0; i < std::size(FaultSignals); ++i) {
    if (FaultSignals[i] == signal) ::sigaction(signal, &g_beforeFault[i], nullptr);
  }
  errno = savedErrno;
  // A fault of the program's own instruction comes again when the handler
  // returns, now to the action before, with its own address for a report.
  // One sent by a process, and a trap or a refused system call, which the
  // processor has gone past, is sent again; blocked until the handler returns.
  bool recurs = info->si_code > 0 && signal != SIGTRAP && signal != SIGSYS && signal != SIGABRT;
  if (!recurs) ::raise(signal);
}

// An alternate stack for the handler, unless one is already set (a
// sanitizer's).
void ProvideFaultStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = g_faultStack;
  ours.ss_size = sizeof g_faultStack;
  ::sigaltstack(&ours, nullptr);
}

// Faults the user has chosen to ignore stay ignored. Once only: a second
// call would take the program's own handler for the one before.
void InstallFaultHandlers(bool saving) {
  if (!saving) return;
  ProvideFaultStack();
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTTOU);  // the modes are set even from the background
  for (std::size_t i = 0; i < std::size(FaultSignals); ++i) {
    struct sigaction before {};
    if (::sigaction(FaultSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    g_beforeFault[i] = before;
    if (::sigaction(FaultSignals[i], &action, nullptr) == 0) g_saved.push_back({FaultSignals[i], before});
  }
}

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
  InstallFaultHandlers(saving);
}

void RestoreSignalHandlers() {
  DisarmFaultHandBack();
  for (const SavedAction& saved : g_saved) ::sigaction(saved.signal, &saved.action, nullptr);
  g_saved.clear();
}

void ArmFaultHandBack(int fd, const std::string& bytes, const struct termios& modes) {
  DisarmFaultHandBack();
  g_handBackBytes = bytes;
  g_handBackModes = modes;
  g_handBackFd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_handBackArmed = 1;
}

void DisarmFaultHandBack() {
  g_handBackArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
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

}  // namespace qor
