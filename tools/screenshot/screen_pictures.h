#pragma once
// The program's screens as pictures: the real program run on the sample
// driver file with scripted keys, its cell memory drawn as SVG.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screenshot/svg_picture.h"

namespace qor {

// The screen as it stands when the program waits for the key after these,
// or as it was left when they ended the run.
CellGrid ScreenAfterKeys(const std::vector<int>& keys);

// A whole screen as an SVG document.
std::string ScreenPicture(const CellGrid& screen, std::string_view title);

// Key codes from words: key names (up, down, left, right, home, end, ins,
// del, enter, esc, space, backspace) or single characters, separated by
// blanks or commas; nothing when a word is neither.
std::optional<std::vector<int>> ParseKeys(std::string_view words);

struct NamedPicture {
  std::string fileName;
  std::string svg;
};

// The pictures the README and the manual show.
std::vector<NamedPicture> DocumentationPictures();

}  // namespace qor
