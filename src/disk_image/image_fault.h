#pragma once
// Why the reader could not go on, in plain words that follow the image's name.
// Thrown from deep inside a walk and caught where the public calls end, so
// that every bounded step can simply stop.
#include <optional>
#include <string>
#include <utility>

#include "files/file_services.h"

namespace qor::image {

struct ImageFault {
  std::string words;
  // What scripts are told: an image the reader will not edit as it is, unless
  // the fault says more (nothing at a DOS path, a host step that failed);
  // nothing leaves it to the step that met it.
  std::optional<FailureKind> kind = FailureKind::ImageRefused;
};

[[noreturn]] inline void Refuse(std::string words, std::optional<FailureKind> kind = FailureKind::ImageRefused) {
  throw ImageFault{std::move(words), kind};
}

}  // namespace qor::image
