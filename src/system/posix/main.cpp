// qor-setup: changes the defaults kept inside the driver file QOR.EXE.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "cli/setup_main.h"
#include "system/posix/held_signals.h"
#include "system/posix/posix_file_services.h"
#include "system/posix/posix_terminal.h"

namespace {

// A standard stream the caller closed is opened on /dev/null, so that no file
// the program opens can take its number and receive what is meant for the
// stream. It is opened the wrong way round (standard input for writing, the
// others for reading), so that using it fails as using a closed one would:
// output the caller threw away is still reported as not written.
bool OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so the open takes this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) return false;
  }
  return true;
}

std::unique_ptr<qor::Platform> OpenTerminal(const qor::ScreenRequest& request, std::string& whyNot) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    whyNot = "needs a terminal on standard input and output";
    return nullptr;
  }
  return qor::OpenPosixTerminal(request, whyNot);
}

struct HeldSignalsHold : qor::SignalHold {
  qor::HeldSignals held;
};

}  // namespace

int main(int argc, char** argv) {
  // Nothing is safe to write before the streams are: not even a reason.
  if (!OpenClosedStandardStreams()) return 1;
  // A reader that has gone fails the write, reported as any lost output is,
  // rather than ending the run: before a save that stops it with nothing
  // written, and after one the exit status stays the save's. The full-screen
  // program takes the signal over for its run, as every ending signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  qor::SystemServices system{OpenTerminal, qor::MakePosixFileServices,
                             [] { return std::make_unique<HeldSignalsHold>(); }};
  return qor::SetupMain(arguments, system);
}
