#pragma once
// Text from the user's input or arguments, made safe for an error line.
#include <string>
#include <string_view>

namespace qor {

// Every byte below 32 or above 126 escaped (\t, \r, \n, else \xhh): an
// escape sequence in a settings file must not reach the terminal, and a stray
// carriage return must show.
std::string Escaped(std::string_view text);
// The same in single quotes.
std::string Quoted(std::string_view text);

}  // namespace qor
