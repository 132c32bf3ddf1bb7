/*
 * Escapes text for messages byte by byte. Escaped escapes every byte outside 32-126, UTF-8 bytes
 * included. PrintablePath also keeps each well-formed multi-byte UTF-8 sequence that
 * Utf8SequenceAt finds, and escapes the rest with AppendEscaped.
 */
#include "text/printable_path.h"

namespace qor {
namespace {

void AppendEscaped(std::string& out, unsigned char code) {
  static constexpr char HexDigits[] = "0123456789abcdef";
  switch (code) {
    case '\t': out += "\\t"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    // Any other byte becomes two lower-case hex digits, so 0x7F gives \x7f.
    default: out += {'\\', 'x', HexDigits[code >> 4], HexDigits[code & 15]};
  }
}

// The length of the well-formed UTF-8 sequence of two or more bytes starting
// at `at`, or 0. C1 controls (U+0080-U+009F) count as not well-formed here.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // counts as not well-formed.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  // Lead C2 with a second byte below A0 would be U+0080-U+009F.
  if (lead == 0xC2 && byte(at + 1) < 0xA0) return 0;
  if (lead == 0xE0 && byte(at + 1) < 0xA0) return 0;  // overlong
  if (lead == 0xED && byte(at + 1) > 0x9F) return 0;  // surrogates
  if (lead == 0xF0 && byte(at + 1) < 0x90) return 0;  // overlong
  if (lead == 0xF4 && byte(at + 1) > 0x8F) return 0;  // beyond U+10FFFF
  return length;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126) {
      escaped += c;
    } else {
      AppendEscaped(escaped, code);
    }
  }
  return escaped;
}

std::string PrintablePath(std::string_view path) {
  std::string shown;
  for (std::size_t at = 0; at < path.size();) {
    auto code = static_cast<unsigned char>(path[at]);
    std::size_t sequence = code >= 0x80 ? Utf8SequenceAt(path, at) : 0;
    if (code >= 32 && code <= 126) {
      shown += path[at++];
    } else if (sequence > 0) {
      shown.append(path, at, sequence);
      at += sequence;
    } else {
      AppendEscaped(shown, code);
      ++at;
    }
  }
  return shown;
}

}  // namespace qor
