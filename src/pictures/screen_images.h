#pragma once
// The stored screens, encoded at build time from the pictures in this folder.
#include <cstdint>
#include <span>

namespace qor {

extern const std::span<const uint8_t> MainMenuImage;
extern const std::span<const uint8_t> OptionsImage;
extern const std::span<const uint8_t> ColourSampleImage;

}  // namespace qor
