#pragma once
// A field of an on-disk structure: where it lies from the structure's start,
// and by its type, how wide it is and in which byte order. Each layout
// header (fat_layout.h, mbr_layout.h, vhd_layout.h, qcow2_layout.h) names its structures'
// fields once, in a namespace per structure; the reader, the writer and the
// tests reach those bytes only through Get and Put with those names.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "disk_image/byte_order.h"

namespace qor::image {

enum class ByteOrder { Little, Big };

template <typename Value, ByteOrder Order>
struct Field {
  int64_t offset;
  static constexpr int64_t Size = sizeof(Value);
  constexpr int64_t End() const { return offset + Size; }
};

using Field8 = Field<uint8_t, ByteOrder::Little>;
using FieldLe16 = Field<uint16_t, ByteOrder::Little>;
using FieldLe32 = Field<uint32_t, ByteOrder::Little>;
using FieldBe16 = Field<uint16_t, ByteOrder::Big>;
using FieldLe64 = Field<uint64_t, ByteOrder::Little>;
using FieldBe32 = Field<uint32_t, ByteOrder::Big>;
using FieldBe64 = Field<uint64_t, ByteOrder::Big>;

// Bytes taken as they are: a name, a signature.
struct BytesField {
  int64_t offset;
  int64_t size;
  constexpr int64_t End() const { return offset + size; }
};

template <typename Value, ByteOrder Order>
constexpr Value Get(const uint8_t* structure, Field<Value, Order> field) {
  if constexpr (Order == ByteOrder::Little) {
    return LoadLe<Value>(structure + field.offset);
  } else {
    return LoadBe<Value>(structure + field.offset);
  }
}

template <typename Value, ByteOrder Order>
constexpr void Put(uint8_t* structure, Field<Value, Order> field, std::type_identity_t<Value> value) {
  if constexpr (Order == ByteOrder::Little) {
    StoreLe(structure + field.offset, value);
  } else {
    StoreBe(structure + field.offset, value);
  }
}

inline std::string_view Get(const uint8_t* structure, BytesField field) {
  return {reinterpret_cast<const char*>(structure + field.offset), static_cast<std::size_t>(field.size)};
}

// `text`, cut to the field's size; bytes it does not reach stay as they were.
inline void Put(uint8_t* structure, BytesField field, std::string_view text) {
  std::memcpy(structure + field.offset, text.data(), std::min(text.size(), static_cast<std::size_t>(field.size)));
}

}  // namespace qor::image
