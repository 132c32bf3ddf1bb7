/*
 * Checks InputAsUtf8, which turns a settings file's bytes into UTF-8 text. A UTF-8 mark is dropped
 * only at the very start, and a UTF-16 mark in either byte order selects that encoding. Malformed
 * UTF-16 yields an error naming a byte offset counted from the file's start, mark included.
 */
#include "settings/input_text.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

using namespace std::string_literals;

struct EncodingCase {
  std::string what;
  std::string bytes;
  std::string text;
  std::string error;
};

TEST(InputText, ReadsUtf8AndUtf16WithTheirMarks) {
  // Cases holding NUL bytes use the s suffix so the std::string keeps them instead of stopping at
  // the first NUL.
  const EncodingCase cases[] = {
      {"plain", "a = 1\n", "a = 1\n", ""},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "a\n",
       "a\n", ""},
      {"UTF-8 mark only at the start", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF", ""},
      {"UTF-16LE",
       "\xFF\xFE"
       "a\0=\0\r\0\n\0"s,
       "a=\r\n", ""},
      {"UTF-16BE",
       "\xFE\xFF"
       "\0a\0="s,
       "a=", ""},
      {"UTF-16LE, beyond ASCII",
       "\xFF\xFE"
       "\x3A\x26\xE9\0"s,
       "\xE2\x98\xBA\xC3\xA9", ""},
      {"UTF-16LE, a surrogate pair",
       "\xFF\xFE"
       "\x3D\xD8\x00\xDE"s,
       "\xF0\x9F\x98\x80", ""},
      {"UTF-16LE, only the mark", "\xFF\xFE", "", ""},
      {"UTF-16LE, half a character",
       "\xFF\xFE"
       "a\0b"s,
       "", "not valid UTF-16 at byte 4: it ends in half a character"},
      {"UTF-16LE, a lone high surrogate",
       "\xFF\xFE"
       "a\0\x3D\xD8"
       "b\0"s,
       "", "not valid UTF-16 at byte 4: half of a surrogate pair"},
      {"UTF-16BE, a lone low surrogate",
       "\xFE\xFF"
       "\xDE\x00"s,
       "", "not valid UTF-16 at byte 2: half of a surrogate pair"},
      {"UTF-16LE, a high surrogate at the end",
       "\xFF\xFE"
       "\x3D\xD8"s,
       "", "not valid UTF-16 at byte 2: half of a surrogate pair"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    InputText input = InputAsUtf8(c.bytes);
    EXPECT_EQ(input.text, c.text);
    // A failed decode leaves the text empty, so every error case also expects an empty text.
    EXPECT_EQ(input.error, c.error);
  }
}

}  // namespace
}  // namespace qor
