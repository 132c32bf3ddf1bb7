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

  // Whether all of the bytes went out.
  bool Write(const std::string& bytes);
  // Write, for the bytes that give the terminal back: a write the terminal
  // fails with an error while it is still there is made again a few times,
  // a short wait apart: no later write makes up for these.
  void WriteInsisting(const std::string& bytes);
  // Where the bytes go, for a signal handler that must write without this.
  int fd() const { return fd_; }

 private:
  // How far a write got: all of it, a terminal that failed it with an
  // error, or one that went away or took nothing more in time.
  enum class Sent { All, Failed, GivenUp };
  Sent Send(const std::string& bytes, std::size_t& done);
  bool WaitForRoom();
  // A terminal hung up, or no terminal at all any more.
  bool GoneAway() const;
  int fd_;
  bool ownFd_ = false;
};

}  // namespace qor
