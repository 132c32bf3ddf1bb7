#pragma once
// The whole program behind main(): the arguments decide between the
// full-screen program and a settings command. Each system's main() supplies
// what only it can: its terminal or console, and its file services.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "files/file_services.h"
#include "screen/platform.h"

namespace qor {

// While one lives, the signals that would end the run wait; they act when it
// is dropped.
class SignalHold {
 public:
  virtual ~SignalHold() = default;
};

// What the full-screen program asks of the terminal or console it takes.
struct ScreenRequest {
  std::string windowTitle;  // UTF-8, for the run
  // The terminal's own palette rather than the PC's display colours, where
  // a terminal would show those.
  bool terminalColours = false;
};

struct SystemServices {
  // The user's terminal or console taken over for the full-screen program,
  // as the request asks, or null with a one-line reason (no terminal, one
  // that cannot be driven).
  std::function<std::unique_ptr<Platform>(const ScreenRequest& request, std::string& whyNot)> openScreen;
  std::function<std::unique_ptr<FileServices>()> makeFileServices;
  // A settings command holds the signals from the start of its save until its
  // last line is printed, so that no signal ends the run between the write
  // and the line that says how it went. Empty where nothing needs holding.
  std::function<std::unique_ptr<SignalHold>()> holdSignals;
};

// The arguments after the program's name; returns the exit code.
int SetupMain(std::span<const std::string_view> arguments, const SystemServices& system);

}  // namespace qor
