/*
 * Turns input bytes into UTF-8 text according to their byte-order mark. Under a UTF-16 mark,
 * little- or big-endian, each two-byte code unit is decoded, surrogate pairs are joined, and each
 * character is re-encoded as UTF-8. A UTF-8 mark is dropped, and bytes with no mark pass through
 * unchecked. Malformed UTF-16 gives empty text and a reason naming the byte offset.
 */
#include "cli/input_text.h"

#include <cstdint>

#include "screen/cp437.h"

namespace qor {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LittleMark = "\xFF\xFE";
constexpr std::string_view Utf16BigMark = "\xFE\xFF";

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

InputText Refused(std::size_t offset, std::string_view why) {
  return {{}, "not valid UTF-16 at byte " + std::to_string(offset) + ": " + std::string(why)};
}

// The bytes after the mark, two a code unit.
InputText FromUtf16(std::string_view bytes, bool bigEndian) {
  auto unitAt = [&](std::size_t i) -> char32_t {
    auto first = static_cast<uint8_t>(bytes[i]), second = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
  };
  constexpr std::size_t MarkSize = 2;
  InputText result;
  result.text.reserve(bytes.size() / 2 * 3);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // An odd byte count leaves a lone last byte. The offset adds the two-byte mark, so it counts
    // from the start of the whole input.
    if (i + 1 == bytes.size()) return Refused(MarkSize + i, "it ends in half a character");
    char32_t unit = unitAt(i);
    // A high surrogate is joined only when the next whole unit exists and is a low one. For
    // example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (IsHighSurrogate(unit) && i + 3 < bytes.size() && IsLowSurrogate(unitAt(i + 2))) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
      i += 2;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      return Refused(MarkSize + i, "half of a surrogate pair");
    }
    result.text += EncodeUtf8(unit);
  }
  return result;
}

}  // namespace

InputText InputAsUtf8(std::string_view bytes) {
  if (bytes.starts_with(Utf16LittleMark)) return FromUtf16(bytes.substr(Utf16LittleMark.size()), false);
  if (bytes.starts_with(Utf16BigMark)) return FromUtf16(bytes.substr(Utf16BigMark.size()), true);
  if (bytes.starts_with(Utf8Mark)) bytes.remove_prefix(Utf8Mark.size());
  return {std::string(bytes), {}};
}

}  // namespace qor
