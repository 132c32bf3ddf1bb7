#pragma once
// The Win32 console behind the console platform, and the control handler
// that turns Ctrl-C, Ctrl-Break and the closing of the window into notes.
#include <memory>

#include "terminal/win_console_device.h"

namespace qor {

std::unique_ptr<WinConsoleDevice> MakeWin32Console();

// True when standard input and output are both a console.
bool StandardStreamsAreConsole();

}  // namespace qor
