#pragma once
// What in a qcow2 image's tables reaches one cluster of its file besides the
// one L2 entry a write goes through: another L2 entry of the image's own
// tables (one that reads as zeros, or compressed, too), an L2 entry of a
// snapshot's tables, or a table itself. COPIED marks and reference counts
// only claim that a cluster is the disk's alone; a damaged image can say so
// of a cluster another entry maps, and a write there would change that too.
// Bounded however the tables are made: every entry read counts against one
// limit, and no L2 table is read twice.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk_image/image_bytes.h"
#include "disk_image/qcow2_header.h"

namespace qor::image {

struct Qcow2Claims {
  // A table lies there: the header, an L1 or L2 table, the snapshot table,
  // the reference count table or one of its blocks.
  bool table = false;
  // The disk offset of the first other cluster of the disk that the image's
  // own tables place there.
  std::optional<int64_t> otherDiskCluster;
  // The names of the first few snapshots whose tables place a cluster there,
  // and how many more do.
  std::vector<std::string> snapshots;
  int64_t moreSnapshots = 0;

  bool Shared() const { return otherDiskCluster || !snapshots.empty(); }
};

// The claims on the image's cluster at `cluster`, which the image's own L2
// entry at (l1Index, l2Index) places there. Refuses tables that are damaged,
// or more than the walk reads.
Qcow2Claims ClaimsOn(ImageBytes& bytes, const Qcow2Header& header, int64_t cluster, int64_t l1Index, int64_t l2Index);

}  // namespace qor::image
