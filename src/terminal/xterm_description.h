#pragma once
// A fixed description of an xterm-compatible terminal, for a terminal that
// has no terminfo entry to read: the one in the web page.
#include "terminal/terminal_device.h"

namespace qor {

// The sequences every xterm-compatible terminal takes, with the PC's own
// display colours as 24-bit colour.
TerminalDescription XtermDescription();

}  // namespace qor
