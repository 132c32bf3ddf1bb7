#pragma once
// Text from outside (file names, settings input) made safe for a message:
// an escape sequence in it must never reach the terminal.
#include <string>
#include <string_view>

namespace qor {

// Every byte below 32 or above 126 escaped (\t, \r, \n, else \xhh), so that
// a stray carriage return shows too.
std::string Escaped(std::string_view text);

// A path for a message: control characters escaped as Escaped does, while
// well-formed UTF-8 (a name in the user's language) stays as it is.
std::string PrintablePath(std::string_view path);

}  // namespace qor
