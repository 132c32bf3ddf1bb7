#pragma once
// File names in messages.
#include <string>

namespace qor {

// A path for a message: control characters shown as \xNN, so that a hostile
// name cannot move the cursor or retitle the terminal.
std::string PrintablePath(const std::string& path);

}  // namespace qor
