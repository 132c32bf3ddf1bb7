#pragma once
// A VHD file's disk, of any kind: fixed, dynamic, or differencing over the
// chain of its parents, each found through its child's locators and taken
// only when it is the very file the child was made from.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"
#include "disk_image/linked_files.h"

namespace qor::image {

// Whether `bytes` (at least a footer's) begin with a VHD footer's cookie.
bool IsVhdFooter(const uint8_t* bytes);

// The footer at the end of the file, or where the end holds none, its copy
// at the start.
std::optional<std::vector<uint8_t>> FindVhdFooter(ImageBytes& bytes);

// Whether the footer's disk type is one VhdDisk reads.
bool VhdKindRead(const uint8_t* footer);

// The disk of the VHD at `linked`'s image path, of a kind VhdDisk reads;
// parents are opened through `linked`. Refuses a parent that cannot be
// found, one whose unique id is not the one the child names, and a chain
// that loops or runs deeper than MostVhdParents.
std::unique_ptr<DiskContainer> VhdDisk(ImageBytes& bytes, const std::vector<uint8_t>& footer, LinkedFiles& linked);

inline constexpr std::size_t MostVhdParents = 16;

}  // namespace qor::image
