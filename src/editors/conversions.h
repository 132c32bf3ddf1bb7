#pragma once
// Conversions between numbers and text for the options screen and the field
// editor. Pure: no state, no screen, no block.
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

// The one digit alphabet both hexadecimal directions share: capitals only.
constexpr std::string_view HexDigits = "0123456789ABCDEF";

// Shortest decimal text: minus sign for negatives, no padding, no grouping.
std::string IntToText(int32_t value);
// `count` copies of `character`.
std::string RepeatChar(char character, uint8_t count);
// Exactly two capital digits.
std::string ByteToHex(uint8_t value);
// Exactly four capital digits, most significant first.
std::string WordToHex(uint16_t value);
// Letters of either case; any other character, anywhere, gives 0, and so does
// the empty text. Only the rightmost four digits reach the 16-bit result.
uint16_t HexToWord(std::string_view text);

}  // namespace qor
