// setup: changes the defaults kept inside the driver file QOR.EXE.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/setup_main.h"
#include "platform/posix/terminal_platform.h"

namespace {

// Returns no platform, with a reason, when standard input or output is not a terminal, before any
// terminal description is loaded.
std::unique_ptr<qor::Platform> OpenTerminal(std::string& whyNot) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    whyNot = "needs a terminal on standard input and output";
    return nullptr;
  }
  return qor::TerminalPlatform::Open(whyNot);
}

}  // namespace

int main(int argc, char** argv) {
  // Skips argv[0]. The views point into argv, which stays valid for the whole run.
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  qor::SystemServices system{OpenTerminal, qor::MakePosixFileServices};
  return qor::SetupMain(arguments, system);
}
