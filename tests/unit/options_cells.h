#pragma once
// Reading the screen's cells back as text in the options editor's tests.
#include <string>

#include "screen/screen.h"

namespace qor {

inline std::string TextAt(const Screen& screen, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text.push_back(static_cast<char>(CharAt(screen, row, c)));
  return text;
}

// True when every cell of the run carries the attribute.
inline bool AttributeRun(const Screen& screen, int row, int column, int length, uint8_t attribute) {
  for (int c = column; c < column + length; ++c) {
    if (AttrAt(screen, row, c) != attribute) return false;
  }
  return true;
}

}  // namespace qor
