#include "editors/conversions.h"

#include "text/ascii_text.h"

namespace qor {

std::string IntToText(int32_t value) {
  // The magnitude is taken unsigned so that the most negative value has one.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), '-');
  return digits;
}

std::string RepeatChar(char character, uint8_t count) { return std::string(count, character); }

std::string ByteToHex(uint8_t value) { return {HexDigits[value / 16], HexDigits[value % 16]}; }

std::string WordToHex(uint16_t value) {
  return ByteToHex(static_cast<uint8_t>(value >> 8)) + ByteToHex(static_cast<uint8_t>(value & 0xFF));
}

uint16_t HexToWord(std::string_view text) {
  std::string upper = AsciiUpperCase(text);
  uint32_t result = 0;
  unsigned place = 0;
  for (auto it = upper.rbegin(); it != upper.rend(); ++it, ++place) {
    std::size_t digit = HexDigits.find(*it);
    if (digit == std::string_view::npos) return 0;
    // Places from the fifth digit on lie wholly above the 16-bit result
    // (and a shift of 32 or more would be undefined), so they add nothing.
    if (place < 4) result |= static_cast<uint32_t>(digit) << (4 * place);
  }
  return static_cast<uint16_t>(result);
}

}  // namespace qor
