/*
 * Walks the variable-length entries of a qcow2 snapshot table, handing each snapshot's L1 table
 * and the place of its name to a visitor; SnapshotName reads a name back.
 */
#include "disk_image/qcow2_snapshots.h"

#include <vector>

#include "disk_image/image_fault.h"
#include "disk_image/qcow2_layout.h"

namespace qor::image {

namespace s = qcow2_snapshot;

int64_t ForEachSnapshot(ImageBytes& bytes, const Qcow2Header& header,
                        const std::function<void(const Qcow2Snapshot&)>& visit) {
  if (header.snapshotCount > s::MaxCount) Refuse("its qcow2 snapshot table is of an absurd size");
  int64_t at = header.snapshotsOffset;
  for (uint32_t i = 0; i < header.snapshotCount; ++i) {
    const std::vector<uint8_t> fixed = bytes.Read(at, s::FixedSize);
    const uint32_t extra = Get(fixed.data(), s::ExtraDataSize);
    if (extra > s::MaxExtraData) Refuse("its qcow2 snapshot table is damaged");
    Qcow2Snapshot snapshot;
    snapshot.l1Offset = Get(fixed.data(), s::L1TableOffset);
    snapshot.l1Entries = Get(fixed.data(), s::L1Size);
    // Each entry is 40 fixed bytes, then extra data, the id and the name, padded to 8. At offset 0
    // with 16 extra bytes, a 2-byte id and a 5-byte name, the name sits at 58 and the next entry
    // starts at 64.
    snapshot.nameAt = at + s::FixedSize + extra + Get(fixed.data(), s::IdSize);
    snapshot.nameSize = Get(fixed.data(), s::NameSize);
    visit(snapshot);
    at = (snapshot.nameAt + snapshot.nameSize + 7) / 8 * 8;
  }
  return at;
}

std::string SnapshotName(ImageBytes& bytes, const Qcow2Snapshot& snapshot) {
  const std::vector<uint8_t> name = bytes.Read(snapshot.nameAt, snapshot.nameSize);
  return {name.begin(), name.end()};
}

}  // namespace qor::image
