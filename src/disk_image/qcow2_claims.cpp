#include "disk_image/qcow2_claims.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "disk_image/byte_span.h"
#include "disk_image/image_fault.h"
#include "disk_image/qcow2_layout.h"
#include "disk_image/qcow2_snapshots.h"
#include "disk_image/table_entries.h"

namespace qor::image {
namespace {

namespace t = qcow2_table;

// Beyond this many table entries the walk stops: every cluster of a 1 TiB
// disk of 64 KiB clusters, each in use.
constexpr int64_t MostEntriesRead = int64_t{1} << 24;
constexpr std::size_t MostNamedSnapshots = 8;

// The bytes of the file an L2 entry places: none where it places no cluster.
ByteSpan Placed(uint64_t entry, const Qcow2Header& header) {
  if ((entry & t::Compressed) != 0) {
    const int offsetBits = t::CompressedOffsetBits(header.clusterBits);
    const int64_t at = static_cast<int64_t>(entry & ((uint64_t{1} << offsetBits) - 1));
    const uint64_t sectorMask = (uint64_t{1} << (header.clusterBits - 8)) - 1;
    const int64_t sectors = static_cast<int64_t>((entry >> offsetBits) & sectorMask) + 1;
    return {at, sectors * t::CompressedSectorSize - at % t::CompressedSectorSize};
  }
  const int64_t at = static_cast<int64_t>(entry & t::OffsetMask);
  return {at, at == 0 ? 0 : header.clusterSize};
}

class ClaimWalk {
 public:
  ClaimWalk(ImageBytes& bytes, const Qcow2Header& header, int64_t cluster)
      : bytes_(bytes), header_(header), own_{cluster, header.clusterSize} {}

  Qcow2Claims Run(int64_t l1Index, int64_t l2Index) {
    CheckTable({0, header_.clusterSize});
    CheckTable({header_.refcountTableOffset, header_.refcountTableEntries * qcow2_refcount::TableEntrySize});
    Spend(header_.refcountTableEntries);
    ForEachTableEntry<FieldBe64>(bytes_, header_.refcountTableOffset, header_.refcountTableEntries,
                                 [&](int64_t, uint64_t entry) {
                                   const uint64_t block = entry & qcow2_refcount::BlockOffsetMask;
                                   if (block != 0) CheckTable({static_cast<int64_t>(block), header_.clusterSize});
                                 });
    WalkL1(static_cast<uint64_t>(header_.l1Offset), header_.l1Entries, [&](int64_t l1, int64_t l2) {
      if ((l1 != l1Index || l2 != l2Index) && !claims_.otherDiskCluster) {
        claims_.otherDiskCluster = (l1 * header_.L2Entries() + l2) * header_.clusterSize;
      }
    });
    const int64_t end = ForEachSnapshot(bytes_, header_, [&](const Qcow2Snapshot& snapshot) {
      if (!SnapshotMaps(snapshot)) return;
      if (claims_.snapshots.size() < MostNamedSnapshots) {
        claims_.snapshots.push_back(SnapshotName(bytes_, snapshot));
      } else {
        ++claims_.moreSnapshots;
      }
    });
    if (header_.snapshotCount > 0) CheckTable({header_.snapshotsOffset, end - header_.snapshotsOffset});
    return claims_;
  }

 private:
  void Spend(int64_t entries) {
    spent_ += entries;
    if (spent_ > MostEntriesRead) {
      Refuse("its qcow2 tables hold more entries than are read to make sure a write changes nothing else");
    }
  }

  void CheckTable(const ByteSpan& table) { claims_.table = claims_.table || own_.Overlaps(table); }

  // Calls visit(l1, l2) for each entry of the L2 tables of the L1 table at
  // `at` that places a cluster over the one asked about.
  template <typename Visit>
  void WalkL1(uint64_t at, int64_t entries, Visit visit) {
    Spend(entries);
    CheckTable({static_cast<int64_t>(at), entries * t::EntrySize});
    ForEachTableEntry<FieldBe64>(bytes_, static_cast<int64_t>(at), entries, [&](int64_t l1, uint64_t entry) {
      const uint64_t table = entry & t::OffsetMask;
      if (table == 0) return;
      for (const int64_t l2 : EntriesOver(table)) visit(l1, l2);
    });
  }

  // The entries of the L2 table at `table` that place a cluster over the one
  // asked about; each table is read once, however many L1 entries reach it.
  const std::vector<int64_t>& EntriesOver(uint64_t table) {
    auto [found, fresh] = entriesOver_.try_emplace(table);
    if (!fresh) return found->second;
    const int64_t at = static_cast<int64_t>(table);
    if (at % header_.clusterSize != 0 || at >= bytes_.Size()) {
      Refuse("its qcow2 tables are damaged (an L2 table off its place, or past the end of the file)");
    }
    CheckTable({at, header_.clusterSize});
    Spend(header_.L2Entries());
    // A table cut short by the file's end reads as zeros past it, as QEMU reads it.
    const int64_t inFile = std::min(header_.clusterSize, bytes_.Size() - at);
    const std::vector<uint8_t> entries = bytes_.Read(at, static_cast<std::size_t>(inFile));
    for (int64_t i = 0; i < inFile / header_.L2EntrySize(); ++i) {
      const uint64_t entry = Get(entries.data(), t::Entry(i, header_.L2EntrySize()));
      if (own_.Overlaps(Placed(entry, header_))) found->second.push_back(i);
    }
    return found->second;
  }

  bool SnapshotMaps(const Qcow2Snapshot& snapshot) {
    if (snapshot.l1Offset == 0) return false;
    const auto key = std::make_pair(snapshot.l1Offset, snapshot.l1Entries);
    if (auto known = snapshotMaps_.find(key); known != snapshotMaps_.end()) return known->second;
    if (snapshot.l1Offset % static_cast<uint64_t>(header_.clusterSize) != 0 ||
        snapshot.l1Offset > static_cast<uint64_t>(bytes_.Size()) ||
        !bytes_.Holds(static_cast<int64_t>(snapshot.l1Offset), snapshot.l1Entries * t::EntrySize)) {
      Refuse("its qcow2 snapshot table is damaged (an L1 table off its place, or past the end of the file)");
    }
    bool maps = false;
    WalkL1(snapshot.l1Offset, snapshot.l1Entries, [&](int64_t, int64_t) { maps = true; });
    snapshotMaps_.emplace(key, maps);
    return maps;
  }

  ImageBytes& bytes_;
  const Qcow2Header& header_;
  const ByteSpan own_;
  Qcow2Claims claims_;
  int64_t spent_ = 0;
  std::unordered_map<uint64_t, std::vector<int64_t>> entriesOver_;  // L2 table -> its entries over the cluster
  std::map<std::pair<uint64_t, int64_t>, bool> snapshotMaps_;       // a snapshot's L1 table -> whether it maps it
};

}  // namespace

Qcow2Claims ClaimsOn(ImageBytes& bytes, const Qcow2Header& header, int64_t cluster, int64_t l1Index, int64_t l2Index) {
  return ClaimWalk(bytes, header, cluster).Run(l1Index, l2Index);
}

}  // namespace qor::image
