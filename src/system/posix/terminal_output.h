#pragma once
// Writing to the terminal without ever hanging the program on it: the bytes
// go through the program's own non-blocking opening of the terminal, and the
// wait for room also wakes on any signal. Once a signal has asked the run to
// end, a terminal that takes nothing more is given up on after a short wait.
#include <string>

namespace qor {

class TerminalOutput {
 public:
  // `fd`: the terminal the screen goes to (standard output).
  explicit TerminalOutput(int fd);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  void Write(const std::string& bytes);
  // Where the bytes go, for a signal handler that must write without this.
  int fd() const { return fd_; }

 private:
  bool WaitForRoom();
  int fd_;
  bool ownFd_ = false;
};

}  // namespace qor
