#pragma once
// Why the reader could not go on, in plain words that follow the image's name.
// Thrown from deep inside a walk and caught where the public calls end, so
// that every bounded step can simply stop.
#include <string>
#include <utility>

namespace qor::image {

struct ImageFault {
  std::string words;
};

[[noreturn]] inline void Refuse(std::string words) { throw ImageFault{std::move(words)}; }

}  // namespace qor::image
