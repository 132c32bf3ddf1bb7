#pragma once
// The program keeps text as UTF-8; Windows takes and gives UTF-16.
#include <string>

namespace qor {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace qor
