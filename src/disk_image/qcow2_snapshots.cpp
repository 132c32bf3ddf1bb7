#include "disk_image/qcow2_snapshots.h"

#include "disk_image/image_fault.h"
#include "disk_image/qcow2_layout.h"
#include "disk_image/table_entries.h"

namespace qor::image {
namespace {

namespace s = qcow2_snapshot;
namespace t = qcow2_table;

// The entry at `index` of the table at `tableAt`, 0 where the table is none.
uint64_t TableEntry(ImageBytes& bytes, uint64_t tableAt, int64_t index, int64_t entrySize) {
  if (tableAt == 0) return 0;
  if (tableAt > static_cast<uint64_t>(bytes.Size())) Refuse("its qcow2 snapshot table points past the end of the file");
  return TableEntryAt(bytes, static_cast<int64_t>(tableAt), t::Entry(index, entrySize));
}

}  // namespace

std::vector<std::string> SnapshotsSharing(ImageBytes& bytes, const Qcow2Header& header, int64_t l1Index,
                                          int64_t l2Index, int64_t imageOffset) {
  if (header.snapshotCount > s::MaxCount) Refuse("its qcow2 snapshot table is of an absurd size");
  std::vector<std::string> names;
  int64_t at = header.snapshotsOffset;
  for (uint32_t i = 0; i < header.snapshotCount; ++i) {
    const std::vector<uint8_t> fixed = bytes.Read(at, s::FixedSize);
    const uint32_t extra = Get(fixed.data(), s::ExtraDataSize);
    if (extra > s::MaxExtraData) Refuse("its qcow2 snapshot table is damaged");
    const int64_t nameAt = at + s::FixedSize + extra + Get(fixed.data(), s::IdSize);
    const uint16_t nameSize = Get(fixed.data(), s::NameSize);
    if (l1Index < Get(fixed.data(), s::L1Size)) {
      const uint64_t l1Table = Get(fixed.data(), s::L1TableOffset);
      const uint64_t l2Table = TableEntry(bytes, l1Table, l1Index, t::EntrySize) & t::OffsetMask;
      const uint64_t entry = TableEntry(bytes, l2Table, l2Index, header.L2EntrySize());
      if ((entry & t::Compressed) == 0 && (entry & t::OffsetMask) == static_cast<uint64_t>(imageOffset)) {
        const std::vector<uint8_t> name = bytes.Read(nameAt, nameSize);
        names.emplace_back(name.begin(), name.end());
      }
    }
    at = (nameAt + nameSize + 7) / 8 * 8;
  }
  return names;
}

}  // namespace qor::image
