/*
 * Builds a configuration block with fixed sample values and places its bytes inside patterned
 * filler that begins like an executable. SampleBlock fills the signature, the version tag, the
 * port table, the option flags, the log paths and the colours. SampleDriverFile overwrites part of
 * the filler with the block's bytes.
 */
#include "driver/sample_block.h"

#include <algorithm>
#include <cstring>

#include "driver/colour_sets.h"

namespace qor {

ConfigBlock SampleBlock() {
  ConfigBlock b{};
  std::copy(Signature.begin(), Signature.end(), b.Signature);
  // The carried-over bytes count up from 0xA0: A0, A1, and so on.
  for (std::size_t i = 0; i < sizeof b.CarriedOver1; ++i) b.CarriedOver1[i] = static_cast<uint8_t>(0xA0 + i);
  // The version tag is length-prefixed: one count byte, then the text.
  b.VersionTag[0] = static_cast<uint8_t>(VersionText.size());
  std::memcpy(b.VersionTag + 1, VersionText.data(), VersionText.size());
  b.CarriedOver2[0] = 0x11;
  b.CarriedOver2[1] = 0x22;
  b.CarriedOver2[2] = 0x33;
  b.ComPort = 1;
  b.UartBaud = 38400;
  b.EffectiveBaud = 0;
  const uint16_t bases[PortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const uint8_t irqs[PortCount] = {4, 3, 4, 3};
  // SetPortBase takes ports from 1, while the arrays index from 0.
  for (int port = 1; port <= PortCount; ++port) {
    SetPortBase(b, port, bases[port - 1]);
    b.PortIrq[port - 1] = irqs[port - 1];
  }
  const uint8_t flags[OptionFlagCount] = {1, 1, 3, 1, 0, 0, 1, 1, 0, 0, 1};
  std::copy(std::begin(flags), std::end(flags), b.OptionFlags);
  SetPathText(b.CdsLogPath, "C:\\COMM\\CDS.LOG");
  SetPathText(b.DszLogPath, "");
  std::copy(ColourPalette.begin(), ColourPalette.end(), b.Colours);
  return b;
}

std::vector<uint8_t> SampleDriverFile(std::size_t size, std::size_t blockAt) {
  std::vector<uint8_t> file(size);
  // Example: byte 2 is 2*37+11 = 85; bytes 0 and 1 then become 'M' and 'Z'.
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
  if (size >= 2) {
    file[0] = 'M';
    file[1] = 'Z';
  }
  auto bytes = BlockBytes(SampleBlock());
  // The caller must leave room: blockAt plus the block's size may not exceed size.
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(blockAt));
  return file;
}

}  // namespace qor
