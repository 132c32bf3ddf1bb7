#include "system/posix/terminal_output.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "screen/signal_notes.h"
#include "system/posix/terminal_signals.h"

namespace qor {
namespace {

// A terminal that takes no output: nobody reads the other end, as when the
// terminal is stopped by flow control or its window hangs.
struct StuckTerminal {
  int master = -1, slave = -1;
  StuckTerminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~StuckTerminal() {
    ::close(master);
    ::close(slave);
  }
};

// Runs the write on its own thread; true when it has given up in time.
bool WriteEnds(TerminalOutput& output, const std::function<void()>& meanwhile) {
  std::string frame(4 << 20, 'x');
  auto writing = std::async(std::launch::async, [&] { output.Write(frame); });
  meanwhile();
  return writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST(TerminalOutput, ABlockedWriteEndsWithATerminatingSignal) {
  ASSERT_TRUE(OpenWakePipe());
  InstallSignalHandlers();
  StuckTerminal terminal;
  TerminalOutput output(terminal.slave);
  bool ended = WriteEnds(output, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::raise(SIGUSR1);
  });
  EXPECT_TRUE(ended) << "the write still waits for the terminal";
  EXPECT_EQ(g_signals.terminateSignal, SIGUSR1);
  RestoreSignalHandlers();
  g_signals.terminateSignal = 0;
  if (!ended) std::quick_exit(1);  // the writer cannot be joined
}

TEST(TerminalOutput, AnEndingRunGivesUpOnAStuckTerminal) {
  StuckTerminal terminal;
  TerminalOutput output(terminal.slave);
  g_signals.terminateSignal = SIGTERM;
  bool ended = WriteEnds(output, [] {});
  g_signals.terminateSignal = 0;
  EXPECT_TRUE(ended);
  if (!ended) std::quick_exit(1);
}

}  // namespace
}  // namespace qor
