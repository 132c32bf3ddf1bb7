/*
 * Reads and writes the packed block's port bases and length-prefixed paths by copying bytes, and
 * converts the whole block to and from its raw bytes.
 */
#include "driver/config_block.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qor {

uint16_t PortBaseOf(const ConfigBlock& b, int port) {
  uint16_t value;
  // Port p's base lies (p - 1) * 2 bytes past PortBase, copied byte-wise so no packed member is
  // accessed unaligned; port 3 reads offsets 51-52.
  std::memcpy(&value,
              reinterpret_cast<const uint8_t*>(&b) + offsetof(ConfigBlock, PortBase) + std::ptrdiff_t{port - 1} * 2,
              sizeof value);
  return value;
}

void SetPortBase(ConfigBlock& b, int port, uint16_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&b) + offsetof(ConfigBlock, PortBase) + std::ptrdiff_t{port - 1} * 2, &value,
              sizeof value);
}

std::string PathText(const PathField& field) {
  // A stored length over PathCapacity is clamped so the read stays inside the field.
  std::size_t length = std::min<std::size_t>(field[0], PathCapacity);
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void SetPathText(PathField& field, std::string_view text) {
  // Longer text is cut to 79 characters.
  std::size_t length = std::min(text.size(), PathCapacity);
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
}

std::array<uint8_t, ConfigBlockSize> BlockBytes(const ConfigBlock& b) {
  std::array<uint8_t, ConfigBlockSize> bytes;
  std::memcpy(bytes.data(), &b, ConfigBlockSize);
  return bytes;
}

ConfigBlock BlockFromBytes(const uint8_t* bytes) {
  ConfigBlock b;
  std::memcpy(&b, bytes, ConfigBlockSize);
  return b;
}

int32_t BaudRateAt(int32_t position) {
  if (position < 1 || position > BaudPositions) return 0;
  return BaudTable[static_cast<std::size_t>(position - 1)];
}

}  // namespace qor
