// Decodes arbitrary bytes as a stored screen into a destination of arbitrary
// size.
//
// Input: two bytes of destination size (0 to 8192 bytes), two bytes of image
// length as the caller would pass it, then the image bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "screen/screen_image.h"

namespace {

constexpr std::size_t Guard = 256;
constexpr uint8_t GuardByte = 0xA5;
constexpr std::size_t LongestCode = 3;  // a character run: code, count, character

std::vector<uint8_t> Decode(std::span<const uint8_t> image, std::size_t destinationSize, uint16_t length) {
  std::vector<uint8_t> memory(Guard + destinationSize + Guard, GuardByte);
  qor::DecodeScreenImage(image, std::span<uint8_t>(memory.data() + Guard, destinationSize), length);
  for (std::size_t i = 0; i < Guard; ++i) {
    FUZZ_CHECK(memory[i] == GuardByte);
    FUZZ_CHECK(memory[Guard + destinationSize + i] == GuardByte);
  }
  return std::vector<uint8_t>(memory.begin() + Guard, memory.end() - Guard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::size_t destinationSize = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % 8193;
  uint16_t length = static_cast<uint16_t>(data[2] << 8 | data[3]);
  // Exactly the image bytes, so that a read past them is caught.
  std::vector<uint8_t> image(data + 4, data + size);

  std::vector<uint8_t> whole = Decode(image, destinationSize, length);
  // Nothing after the code that the length ends in may count.
  std::size_t seen = std::min<std::size_t>(image.size(), std::size_t{length} + LongestCode - 1);
  std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(seen));
  FUZZ_CHECK(Decode(prefix, destinationSize, length) == whole);
  return 0;
}
