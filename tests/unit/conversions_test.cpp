/*
 * Tests the text helpers: decimal and hex formatting, repeated characters, trimming, ASCII upper
 * case and hex parsing. The checks are table driven, and each failure names its input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "editors/conversions.h"
#include "text/ascii_text.h"

namespace qor {
namespace {

TEST(IntToText, ShortestDecimalText) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {115200, "115200"}, {-1, "-1"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  // INT32_MIN has no positive counterpart, so its text cannot come from negating the value.
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), c.text) << c.value;
}

TEST(RepeatChar, RunsFromNoneToTheLongestString) {
  EXPECT_EQ(RepeatChar(' ', 0), "");
  EXPECT_EQ(RepeatChar('\xDB', 255), std::string(255, '\xDB'));
}

TEST(Trim, OnlySpacesAtTheTrimmedEndGo) {
  const std::string longText = "x" + std::string(253, ' ') + "y";
  const struct {
    std::string text, right, left;
  } cases[] = {
      {"", "", ""},
      {std::string(255, ' '), "", ""},
      {"  a b  ", "  a b", "a b  "},
      {"\ta\t", "\ta\t", "\ta\t"},
      {std::string(" a\0 ", 4), std::string(" a\0", 3), std::string("a\0 ", 3)},
      {longText, longText, longText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + c.text + '"');
    EXPECT_EQ(TrimRight(c.text), c.right);
    EXPECT_EQ(TrimLeft(c.text), c.left);
    // Trimming one end never affects the other, so the order of the two trims gives the same
    // result.
    EXPECT_EQ(TrimLeft(TrimRight(c.text)), TrimRight(TrimLeft(c.text)));
  }
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(AsciiUpperCase(""), "");
  EXPECT_EQ(AsciiUpperCase("az AZ 09 `{@[ \x81\xA4\xE1"), "AZ AZ 09 `{@[ \x81\xA4\xE1");
}

TEST(Hex, DigitTextsAreCapitalsWithLeadingZeros) {
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(255), "FF");
  EXPECT_EQ(WordToHex(0), "0000");
  EXPECT_EQ(WordToHex(0x3F8), "03F8");
  EXPECT_EQ(WordToHex(0xA0B1), "A0B1");
  EXPECT_EQ(WordToHex(0xFFFF), "FFFF");
}

// HexToWord accepts only hex digits in either case and gives 0 for empty input, spaces, signs,
// prefixes or suffixes. With more than four digits it keeps the low 16 bits, so "12345" gives
// 0x2345 and "FFFFFFFF" gives 0xFFFF.
TEST(HexToWord, ParsesDigitsAndRejectsAnythingElseWithZero) {
  const struct {
    const char* text;
    uint16_t value;
  } cases[] = {
      {"3f8", 0x3F8},
      {"3F8", 0x3F8},
      {"03F8", 0x3F8},
      {"aBcD", 0xABCD},
      {"FFFF", 0xFFFF},
      {"0", 0},
      {"", 0},
      {"   ", 0},
      {" 3F8", 0},
      {"3F8 ", 0},
      {"3 8", 0},
      {"-1", 0},
      {"x3F8", 0},
      {"$3F8", 0},
      {"3F8h", 0},
      {"G", 0},
      {"12345", 0x2345},
      {"1234G", 0},
      {"G2345", 0},
      {"FFFFFFFF", 0xFFFF},
      {"ABCD1234", 0x1234},
      {"12345678", 0x5678},
      {"1234567G", 0},
      {"\xE1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToWord(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexToWord, RoundTripsEveryWord) {
  // The counter is 32 bits wide so that v <= 0xFFFF can become false; a 16-bit counter would wrap
  // to 0 and loop forever.
  for (uint32_t v = 0; v <= 0xFFFF; ++v) ASSERT_EQ(HexToWord(WordToHex(static_cast<uint16_t>(v))), v);
}

}  // namespace
}  // namespace qor
