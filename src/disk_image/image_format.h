#pragma once
// What an image's content says it holds: which container, and inside it
// which disk. Refused formats get their name and the command that makes a
// raw image of them.
#include <cstdint>
#include <optional>
#include <string>

#include "disk_image/image_bytes.h"
#include "disk_image/virtual_disk.h"

namespace qor::image {

enum class Container { NotAnImage, Raw, FixedVhd, DynamicVhd, Refused };

struct ImageFormat {
  Container container = Container::NotAnImage;
  std::string refusal;  // for Refused: "a qcow2 image: make a raw copy with ..."
  int64_t diskSize = 0;
  std::optional<DynamicVhd> table;
};

// `imagePath` only for the command in a refusal.
ImageFormat FormatOf(ImageBytes& bytes, const std::string& imagePath);

// The command line that makes a raw copy: "qemu-img convert -O raw hd.vhd hd-raw.img".
std::string RawCopyCommand(const std::string& imagePath);

}  // namespace qor::image
