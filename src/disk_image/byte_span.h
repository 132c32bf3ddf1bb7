#pragma once
// A stretch of bytes of a file or a disk. Two that share a byte cannot both
// be written apart: a write to one changes the other.
#include <cstdint>

namespace qor::image {

struct ByteSpan {
  int64_t start = 0;
  int64_t length = 0;

  constexpr bool Overlaps(const ByteSpan& other) const {
    return start < other.start + other.length && other.start < start + length;
  }
};

}  // namespace qor::image
