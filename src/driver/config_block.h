#pragma once
// The driver's 240-byte configuration block, laid out exactly as in the file.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

static_assert(std::endian::native == std::endian::little,
              "the block's integers are little-endian and are used in place");

constexpr std::size_t ConfigBlockSize = 240;
constexpr std::size_t PathCapacity = 79;
constexpr int PortCount = 4;
constexpr int OptionFlagCount = 11;
constexpr int ColourCount = 10;

#pragma pack(push, 1)
struct ConfigBlock {
  uint8_t Signature[7];
  uint8_t CarriedOver1[18];  // not this program's: written back as read
  uint8_t VersionTag[10];    // length-prefixed
  uint8_t CarriedOver2[3];
  uint8_t ComPort;   // 1-4
  int32_t UartBaud;  // 0 or a rate
  int32_t EffectiveBaud;
  uint16_t PortBase[PortCount];
  uint8_t PortIrq[PortCount];
  uint8_t OptionFlags[OptionFlagCount];  // byte 3 (index 2) is HandshakeMode
  uint8_t CdsLogPath[1 + PathCapacity];  // length-prefixed
  uint8_t DszLogPath[1 + PathCapacity];
  uint8_t Colours[ColourCount];
};
#pragma pack(pop)
static_assert(sizeof(ConfigBlock) == ConfigBlockSize);
static_assert(offsetof(ConfigBlock, ComPort) == 38);
static_assert(offsetof(ConfigBlock, PortBase) == 47);
static_assert(offsetof(ConfigBlock, OptionFlags) == 59);
static_assert(offsetof(ConfigBlock, CdsLogPath) == 70);
static_assert(offsetof(ConfigBlock, Colours) == 230);

constexpr std::array<uint8_t, 7> Signature = {0x05, 0x0C, 0x52, 0x03, 0x17, 0x54, 0x0C};
constexpr std::string_view VersionText = "Vand 1.00";
constexpr int HandshakeFlagIndex = 2;  // OptionFlags byte 3

inline uint8_t& HandshakeMode(ConfigBlock& b) { return b.OptionFlags[HandshakeFlagIndex]; }
inline uint8_t HandshakeMode(const ConfigBlock& b) { return b.OptionFlags[HandshakeFlagIndex]; }

// Port base addresses and paths, read and written without taking the address
// of a packed member.
uint16_t PortBaseOf(const ConfigBlock& b, int port);  // port 1-4
void SetPortBase(ConfigBlock& b, int port, uint16_t value);

using PathField = uint8_t[1 + PathCapacity];
std::string PathText(const PathField& field);
// Stores at most PathCapacity characters; bytes beyond the new length stay.
void SetPathText(PathField& field, std::string_view text);

std::array<uint8_t, ConfigBlockSize> BlockBytes(const ConfigBlock& b);
ConfigBlock BlockFromBytes(const uint8_t* bytes);

// The twelve baud rates; the block refers to them by position 1-12.
constexpr std::array<int32_t, 12> BaudTable = {300,  600,   1200,  2400,  4800,  7200,
                                               9600, 14400, 19200, 38400, 57600, 115200};
constexpr int BaudPositions = static_cast<int>(BaudTable.size());

// The rate at a position 1-12; 0 for any other position.
int32_t BaudRateAt(int32_t position);

}  // namespace qor
