#pragma once
// A qcow2 image's internal snapshots: each keeps an L1 table of its own,
// whose clusters the image's tables may share.
#include <cstdint>
#include <functional>
#include <string>

#include "disk_image/image_bytes.h"
#include "disk_image/qcow2_header.h"

namespace qor::image {

struct Qcow2Snapshot {
  uint64_t l1Offset = 0;  // 0: none
  int64_t l1Entries = 0;
  int64_t nameAt = 0;
  uint16_t nameSize = 0;
};

// Calls visit with each snapshot of the image's table, in the table's order;
// returns where the table ends. Refuses a damaged table.
int64_t ForEachSnapshot(ImageBytes& bytes, const Qcow2Header& header,
                        const std::function<void(const Qcow2Snapshot&)>& visit);

std::string SnapshotName(ImageBytes& bytes, const Qcow2Snapshot& snapshot);

}  // namespace qor::image
