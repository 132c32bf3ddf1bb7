#pragma once
// Settings input as the UTF-8 text the readers take, whatever editor or
// shell wrote it.
#include <string>
#include <string_view>

namespace qor {

// The text, or why the bytes hold none (error set, text empty).
struct InputText {
  std::string text;
  std::string error;
};

// A UTF-8 byte-order mark is dropped; UTF-16 that starts with one, little- or
// big-endian (what Windows PowerShell 5.1's `>` writes), is converted to
// UTF-8; anything else is taken as it is. UTF-16 cut short or holding a lone
// surrogate is refused, with the byte where it goes wrong.
InputText InputAsUtf8(std::string_view bytes);

}  // namespace qor
