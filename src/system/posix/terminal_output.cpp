#include "system/posix/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "screen/signal_notes.h"
#include "system/posix/terminal_signals.h"

namespace qor {
namespace {

// How long a run that is ending waits for a terminal that takes no output.
constexpr int EndingWaitMs = 500;
// Bounds a write that blocks anyway (no own opening): a signal cuts it short.
constexpr std::size_t Chunk = 512;
// How often, and how far apart, the bytes that give the terminal back are
// tried on a terminal that fails them: two seconds in all.
constexpr int InsistingTries = 20, InsistingPauseMs = 100;

}  // namespace

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  // An opening of our own, so that non-blocking writes leave the shell's
  // standard output as it was.
  const char* path = ::ttyname(fd);
  int own = path ? ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (own >= 0) {
    fd_ = own;
    ownFd_ = true;
  }
}

TerminalOutput::~TerminalOutput() {
  if (ownFd_) ::close(fd_);
}

bool TerminalOutput::WaitForRoom() {
  bool ending = g_signals.terminateSignal != 0;
  struct pollfd fds[2] = {{fd_, POLLOUT, 0}, {WakeFd(), POLLIN, 0}};
  int ready = ::poll(fds, WakeFd() >= 0 ? 2 : 1, ending ? EndingWaitMs : -1);
  if (ready < 0) return errno == EINTR;
  if (fds[1].revents & POLLIN) DrainWakePipe();
  if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (fds[0].revents & POLLOUT) return true;
  return !ending && ready > 0;  // woken by a signal: look again
}

TerminalOutput::Sent TerminalOutput::Send(const std::string& bytes, std::size_t& done) {
  while (done < bytes.size()) {
    std::size_t size = ownFd_ ? bytes.size() - done : std::min(Chunk, bytes.size() - done);
    ssize_t written = ::write(fd_, bytes.data() + done, size);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitForRoom()) return Sent::GivenUp;
    } else {
      return Sent::Failed;
    }
  }
  return Sent::All;
}

bool TerminalOutput::Write(const std::string& bytes) {
  std::size_t done = 0;
  return Send(bytes, done) == Sent::All;
}

void TerminalOutput::WriteInsisting(const std::string& bytes) {
  std::size_t done = 0;
  for (int tries = 1; Send(bytes, done) == Sent::Failed && tries < InsistingTries && !GoneAway(); ++tries) {
    ::poll(nullptr, 0, InsistingPauseMs);
  }
}

bool TerminalOutput::GoneAway() const {
  struct pollfd fds = {fd_, POLLOUT, 0};
  return ::poll(&fds, 1, 0) < 0 || (fds.revents & (POLLHUP | POLLNVAL)) != 0;
}

}  // namespace qor
