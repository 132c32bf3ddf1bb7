#pragma once
// The terminal platform over a real POSIX terminal: its description from
// terminfo, its modes through termios, its input through poll.
#include <memory>
#include <string>

#include "screen/platform.h"

namespace qor {

// Takes over the terminal on standard input and output (alternate screen,
// hidden cursor, keys, signals). Null, with a one-line reason, when the
// terminal cannot be driven.
std::unique_ptr<Platform> OpenPosixTerminal(const std::string& windowTitle, std::string& whyNot);

}  // namespace qor
