#pragma once
// ASCII-only text helpers: text is compared, trimmed and upper-cased the same
// way whatever the locale, and bytes from 0x80 up always stay as they are.
#include <algorithm>
#include <string>
#include <string_view>

namespace qor {

inline bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// a-z as A-Z; every other byte stays.
inline std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  return upper;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// What a trim takes away: the screens' fields know only the space (a tab or
// a NUL there is part of the value); settings text may be indented with tabs.
inline constexpr std::string_view Spaces = " ";
inline constexpr std::string_view SpacesAndTabs = " \t";

inline std::string_view TrimLeft(std::string_view text, std::string_view blanks = Spaces) {
  std::size_t first = text.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

inline std::string_view TrimRight(std::string_view text, std::string_view blanks = Spaces) {
  return text.substr(0, text.find_last_not_of(blanks) + 1);
}

inline std::string_view Trim(std::string_view text, std::string_view blanks = Spaces) {
  return TrimLeft(TrimRight(text, blanks), blanks);
}

}  // namespace qor
