#include "text/printable_path.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(PrintablePath, KeepsWellFormedUtf8AndEscapesEveryControl) {
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"node7/QOR.EXE", "node7/QOR.EXE"},
      {"n\xC5\x93ud/QOR.EXE", "n\xC5\x93ud/QOR.EXE"},  // a name in the user's language
      {"a\x1b]0;x\x07", "a\\x1b]0;x\\x07"},            // a retitling string
      {"a\xC2\x9B"
       "2J",
       "a\\xc2\\x9b2J"},  // CSI as a C1 control
      {"a\x9B"
       "2J\x7F",
       "a\\x9b2J\\x7f"},  // a lone 8-bit CSI
      {"\xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80", "\\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
      {"cut \xE2\x82", "cut \\xe2\\x82"},
      {"tab\tcr\r", "tab\\tcr\\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintablePath(c.path), c.shown) << c.shown;
}

TEST(Escaped, EscapesEverythingOutsidePrintableAscii) {
  EXPECT_EQ(Escaped("3\r\r"), "3\\r\\r");
  EXPECT_EQ(Escaped("n\xC5\x93ud ~"), "n\\xc5\\x93ud ~");
}

}  // namespace
}  // namespace qor
