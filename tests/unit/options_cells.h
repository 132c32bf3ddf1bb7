#pragma once
// Cell checks shared by the options editor's tests.
#include <cstdint>

#include "screen/screen.h"

namespace qor {

// True when every cell of the run carries the attribute.
inline bool AttributeRun(const Screen& screen, int row, int column, int length, uint8_t attribute) {
  for (int c = column; c < column + length; ++c) {
    if (AttrAt(screen, row, c) != attribute) return false;
  }
  return true;
}

}  // namespace qor
