#pragma once
// Reading a table of fixed-size entries on disk (a block map, a grain
// directory, a block allocation table): one entry where a lookup needs it,
// or the whole table a slice at a time, so that memory stays bounded however
// many entries the table claims.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "disk_image/image_bytes.h"
#include "disk_image/layout_field.h"

namespace qor::image {

// The entry `field` names, of the table at `tableOffset`, read from the image.
template <typename Value, ByteOrder Order>
Value TableEntryAt(ImageBytes& bytes, int64_t tableOffset, Field<Value, Order> field) {
  uint8_t entry[sizeof(Value)];
  bytes.Read(tableOffset + field.offset, entry, sizeof entry);
  return Get(entry, Field<Value, Order>{0});
}

// Calls visit(index, entry) for each of the `count` entries, of the type and
// byte order `Entry` names, of the table at `tableOffset`.
template <typename Entry, typename Visit>
void ForEachTableEntry(ImageBytes& bytes, int64_t tableOffset, int64_t count, Visit visit) {
  constexpr int64_t Slice = 16384;
  for (int64_t first = 0; first < count; first += Slice) {
    const int64_t n = std::min(Slice, count - first);
    const std::vector<uint8_t> entries =
        bytes.Read(tableOffset + first * Entry::Size, static_cast<std::size_t>(n * Entry::Size));
    for (int64_t i = 0; i < n; ++i) visit(first + i, Get(entries.data(), Entry{i * Entry::Size}));
  }
}

}  // namespace qor::image
