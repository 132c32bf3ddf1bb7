#include "system/posix/terminal_signals.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qor {
namespace {

void WriteToAReadOnlyPage() {
  long size = ::sysconf(_SC_PAGESIZE);
  void* page = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

// How a child that meets the fault ends with no handler of ours: by the
// signal, or in a sanitizer's build by its report (an exit, or an abort,
// as its options say).
int StatusWithoutTheHandler(void (*fault)()) {
  pid_t child = ::fork();
  if (child == 0) {
    fault();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

bool SameEnd(int status, int expected) {
  if (WIFSIGNALED(expected)) return WIFSIGNALED(status) && WTERMSIG(status) == WTERMSIG(expected);
  return WIFEXITED(status) && WIFEXITED(expected) && WEXITSTATUS(status) == WEXITSTATUS(expected);
}

// In a child: the terminal's bytes are written first, then the fault takes
// its course: a fault of the program's own instruction and one sent to it.
TEST(FaultSignals, GiveTheTerminalBackThenEndAsTheyWouldWithoutTheHandler) {
  struct Case {
    int signal;
    void (*fault)();
  };
  for (Case c : {Case{SIGSEGV, WriteToAReadOnlyPage}, Case{SIGABRT, std::abort}}) {
    SCOPED_TRACE(c.signal);
    const int expected = StatusWithoutTheHandler(c.fault);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          struct termios modes {};
          ::tcgetattr(STDIN_FILENO, &modes);  // a terminal running the tests keeps its modes
          ArmFaultHandBack(ends[1], "given back", modes);
          c.fault();
        },
        [&](int status) { return SameEnd(status, expected); }, "");
    ::close(ends[1]);
    char got[32] = {};
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(0, ::read(ends[0], got, sizeof got)))),
              "given back");
    ::close(ends[0]);
  }
}

}  // namespace
}  // namespace qor
