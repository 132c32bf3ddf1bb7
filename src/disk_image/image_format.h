#pragma once
// What an image's content says it holds: which container, and inside it
// which disk. Refused formats get their name and the way round them.
#include <cstdint>
#include <memory>
#include <string>

#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"
#include "disk_image/linked_files.h"

namespace qor::image {

enum class Container {
  NotAnImage,
  Raw,        // the image is the disk
  Formatted,  // a container format the reader reads
  Refused,
};

struct ImageFormat {
  Container container = Container::NotAnImage;
  std::string refusal;  // for Refused: "a VHDX image: ...", with the commands that help
  std::unique_ptr<DiskContainer> disk;
};

// `bytes` are the image's, which `linked` opened at its path; the
// container's parents and extents are opened through `linked`.
ImageFormat FormatOf(ImageBytes& bytes, LinkedFiles& linked);

// The way round a format the reader cannot write: a raw copy to edit, and
// the command that converts it back to `qemuFormat` (qemu-img's name):
// "make a raw copy with qemu-img convert -O raw hd.vhdx hd-raw.img, edit
// that, then convert it back with qemu-img convert -O vhdx hd-raw.img hd.vhdx".
std::string WayRound(const std::string& imagePath, const std::string& qemuFormat);

// A path as a shell takes it: in double quotes unless it is plain.
std::string QuotedForShell(const std::string& path);

}  // namespace qor::image
