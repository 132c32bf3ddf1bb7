#pragma once
// Text from the user's input or arguments, made safe for an error line.
#include <string>
#include <string_view>

#include "text/printable_path.h"

namespace qor {

// Escaped text in single quotes.
std::string Quoted(std::string_view text);

}  // namespace qor
