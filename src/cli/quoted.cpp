/*
 * Makes arbitrary bytes printable for an error line: printable ASCII stays as it is and every
 * other byte is escaped; Quoted wraps the result in single quotes.
 */
#include "cli/quoted.h"

namespace qor {

std::string Escaped(std::string_view text) {
  static constexpr char HexDigits[] = "0123456789abcdef";
  std::string escaped;
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126) {
      escaped += c;
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      // Any other byte becomes \x and two lowercase hex digits, so byte 27 shows as \x1b.
      escaped += {'\\', 'x', HexDigits[code >> 4], HexDigits[code & 15]};
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) { return "'" + Escaped(text) + "'"; }

}  // namespace qor
