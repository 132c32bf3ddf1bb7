#pragma once
// The terminal platform over a real POSIX terminal: its description from
// terminfo, its modes through termios, its input through poll.
#include <memory>
#include <string>

#include "cli/setup_main.h"
#include "screen/platform.h"

namespace qor {

// Takes over the terminal on standard input and output (alternate screen,
// hidden cursor, keys, signals), as `request` asks. Null, with a one-line
// reason, when the terminal cannot be driven.
std::unique_ptr<Platform> OpenPosixTerminal(const ScreenRequest& request, std::string& whyNot);

}  // namespace qor
