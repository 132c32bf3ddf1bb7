#pragma once
// The run-length coded format in which the program's screens are stored.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qor {

namespace ImageCode {
constexpr uint8_t LastForeground = 15;   // 0-15: foreground, blink cleared
constexpr uint8_t FirstBackground = 16;  // 16-23: background
constexpr uint8_t LastBackground = 23;
constexpr uint8_t NewLine = 24;
constexpr uint8_t BlankRun = 25;  // 25, n: n + 1 blanks
constexpr uint8_t CharRun = 26;   // 26, n, c: n + 1 copies of c
constexpr uint8_t ToggleBlink = 27;
constexpr uint8_t FirstLiteral = 28;
}  // namespace ImageCode

// Decodes `length` image bytes into the destination cells. Rows are always 80
// cells wide. A code begun within the length is carried out whole, even if its
// operands lie past it (when the image holds them); stores that would fall
// outside the destination are dropped.
void DecodeScreenImage(std::span<const uint8_t> image, std::span<uint8_t> destination, uint16_t length);

}  // namespace qor
