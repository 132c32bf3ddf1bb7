/*
 * Copies the path, writing each byte below 0x20, and 0x7F, as \xNN in capital hex; bytes from 0x80
 * up pass unchanged.
 */
#include "driver/printable_path.h"

#include <cstdio>

namespace qor {

std::string PrintablePath(const std::string& path) {
  std::string shown;
  for (unsigned char c : path) {
    if (c >= 0x20 && c != 0x7F) {
      shown += static_cast<char>(c);
      continue;
    }
    // Four characters and the terminating null.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

}  // namespace qor
