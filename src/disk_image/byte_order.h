/*
 * Builds and splits unsigned integers one byte at a time, so a field reads the same whatever the
 * host's byte order and wherever it lies in a buffer. The width-named helpers below fix each
 * field's size to the one its table uses.
 */
#pragma once
// Little-endian fields of the PC's own tables (MBR, FAT), big-endian fields
// of the VHD structures: read from and written to bytes of any alignment.
#include <cstddef>
#include <cstdint>

namespace qor::image {

template <typename Value>
constexpr Value LoadLe(const uint8_t* p) {
  Value value = 0;
  // Value{p[i]} widens the byte before the shift, so a shift of up to 56 bits stays inside Value;
  // for example, the bytes 34 12 give 0x1234.
  for (std::size_t i = 0; i < sizeof(Value); ++i) value |= static_cast<Value>(Value{p[i]} << (8 * i));
  return value;
}

template <typename Value>
constexpr Value LoadBe(const uint8_t* p) {
  Value value = 0;
  // Each byte pushes what came before up by eight bits, so the bytes 12 34 give 0x1234.
  for (std::size_t i = 0; i < sizeof(Value); ++i) value = static_cast<Value>(value << 8 | p[i]);
  return value;
}

template <typename Value>
constexpr void StoreLe(uint8_t* p, Value value) {
  for (std::size_t i = 0; i < sizeof(Value); ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <typename Value>
constexpr void StoreBe(uint8_t* p, Value value) {
  for (std::size_t i = 0; i < sizeof(Value); ++i) p[i] = static_cast<uint8_t>(value >> (8 * (sizeof(Value) - 1 - i)));
}

constexpr uint16_t Le16(const uint8_t* p) { return LoadLe<uint16_t>(p); }
constexpr uint32_t Le32(const uint8_t* p) { return LoadLe<uint32_t>(p); }
constexpr uint32_t Be32(const uint8_t* p) { return LoadBe<uint32_t>(p); }
constexpr uint64_t Be64(const uint8_t* p) { return LoadBe<uint64_t>(p); }

constexpr void PutLe16(uint8_t* p, uint16_t value) { StoreLe(p, value); }
constexpr void PutLe32(uint8_t* p, uint32_t value) { StoreLe(p, value); }
constexpr void PutBe32(uint8_t* p, uint32_t value) { StoreBe(p, value); }
constexpr void PutBe64(uint8_t* p, uint64_t value) { StoreBe(p, value); }

}  // namespace qor::image
