#pragma once
// Unicode as the program meets it: UTF-8 for what it writes, UTF-16 in the
// settings files Windows shells write and in the long names of FAT folders.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace qor {

// UTF-8 of one code point.
std::string EncodeUtf8(char32_t codePoint);

struct Utf16Text {
  std::string utf8;
  // The first unit that is half of a surrogate pair without its other half;
  // utf8 then holds the text before it.
  std::optional<std::size_t> loneSurrogate;
};

// UTF-8 for UTF-16 code units, surrogate pairs joined into one code point.
Utf16Text Utf16ToUtf8(std::span<const char16_t> units);

}  // namespace qor
