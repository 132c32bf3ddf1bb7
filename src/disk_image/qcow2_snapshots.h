#pragma once
// A qcow2 image's internal snapshots: each keeps an L1 table of its own,
// whose clusters the image's tables may share.
#include <cstdint>
#include <string>
#include <vector>

#include "disk_image/image_bytes.h"
#include "disk_image/qcow2_header.h"

namespace qor::image {

// The names of the snapshots whose tables place the disk cluster at
// (l1Index, l2Index) in the image's cluster at `imageOffset`, in the table's
// order.
std::vector<std::string> SnapshotsSharing(ImageBytes& bytes, const Qcow2Header& header, int64_t l1Index,
                                          int64_t l2Index, int64_t imageOffset);

}  // namespace qor::image
