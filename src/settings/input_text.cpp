/*
 * Turns raw settings bytes into UTF-8 text. InputAsUtf8 looks for a byte-order mark and passes
 * UTF-8 through without its mark. It hands UTF-16 to FromUtf16, which builds code units in the
 * mark's byte order, converts them and reports the first fault by its offset in the whole input.
 */
#include "settings/input_text.h"

#include <cstdint>
#include <vector>

#include "text/unicode.h"

namespace qor {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LittleMark = "\xFF\xFE";
constexpr std::string_view Utf16BigMark = "\xFE\xFF";

InputText Refused(std::size_t offset, std::string_view why) {
  return {{}, "not valid UTF-16 at byte " + std::to_string(offset) + ": " + std::string(why)};
}

// The bytes after the mark, two a code unit.
InputText FromUtf16(std::string_view bytes, bool bigEndian) {
  constexpr std::size_t MarkSize = 2;
  std::vector<char16_t> units(bytes.size() / 2);
  for (std::size_t k = 0; k < units.size(); ++k) {
    auto first = static_cast<uint8_t>(bytes[2 * k]), second = static_cast<uint8_t>(bytes[2 * k + 1]);
    // Bytes 0x41 0x00 give unit 0x0041 little-endian and 0x4100 big-endian.
    units[k] = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
  }
  Utf16Text decoded = Utf16ToUtf8(units);
  // Offsets count the two-byte mark, so unit k begins at byte 2 + 2k of the input.
  if (decoded.loneSurrogate) return Refused(MarkSize + 2 * *decoded.loneSurrogate, "half of a surrogate pair");
  // The odd last byte was left out of the units, so a lone surrogate is reported before it. The
  // offset is that byte's, mark included.
  if (bytes.size() % 2 != 0) return Refused(MarkSize + bytes.size() - 1, "it ends in half a character");
  return {std::move(decoded.utf8), {}};
}

}  // namespace

InputText InputAsUtf8(std::string_view bytes) {
  if (bytes.starts_with(Utf16LittleMark)) return FromUtf16(bytes.substr(Utf16LittleMark.size()), false);
  if (bytes.starts_with(Utf16BigMark)) return FromUtf16(bytes.substr(Utf16BigMark.size()), true);
  if (bytes.starts_with(Utf8Mark)) bytes.remove_prefix(Utf8Mark.size());
  return {std::string(bytes), {}};
}

}  // namespace qor
