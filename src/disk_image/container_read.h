#pragma once
// What a container format's reader makes of an image: the disk it holds, or
// for a kind of the format it does not take, what that kind is.
#include <memory>
#include <optional>
#include <string>

#include "disk_image/disk_container.h"

namespace qor::image {

struct KindRefused {
  std::string what;        // "a VMDK snapshot (it has a parent image)"
  std::string qemuFormat;  // qemu-img's words for converting back; empty when no conversion reads it
};

struct ContainerRead {
  std::unique_ptr<DiskContainer> disk;
  std::optional<KindRefused> refused;
};

}  // namespace qor::image
