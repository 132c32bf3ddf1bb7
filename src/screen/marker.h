#pragma once
// The selection marker every screen points at its current item with: a hyphen
// and a right-pointing triangle. It is erased with blanks written over it
// keeping the attributes, so the colours beneath survive.
#include <string_view>

namespace qor {

constexpr std::string_view Marker = "-\x10";
constexpr std::string_view MarkerBlanks = "  ";

}  // namespace qor
