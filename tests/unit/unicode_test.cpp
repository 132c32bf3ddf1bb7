#include "text/unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qor {
namespace {

struct Utf16Case {
  std::u16string units;
  std::string utf8;
  std::optional<std::size_t> loneSurrogate;
};

TEST(Utf16ToUtf8, JoinsSurrogatePairsAndStopsAtAHalfOne) {
  const Utf16Case cases[] = {
      {u"COMM", "COMM", std::nullopt},
      {u"\u00e9\u2592", "\xC3\xA9\xE2\x96\x92", std::nullopt},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b",
       std::nullopt},
      {{u'a', char16_t(0xD83D)}, "a", 1},                   // a high half at the end
      {{u'a', char16_t(0xDE00), u'b'}, "a", 1},             // a low half alone
      {{char16_t(0xD83D), u'x', char16_t(0xDE00)}, "", 0},  // a high half before no low one
  };
  for (const Utf16Case& c : cases) {
    Utf16Text text = Utf16ToUtf8(std::vector<char16_t>(c.units.begin(), c.units.end()));
    EXPECT_EQ(text.utf8, c.utf8);
    EXPECT_EQ(text.loneSurrogate, c.loneSurrogate);
  }
}

}  // namespace
}  // namespace qor
