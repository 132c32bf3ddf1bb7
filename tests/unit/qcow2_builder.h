#pragma once
// qcow2 images built in memory around a disk, as QEMU lays them out: the
// header, the reference count table, the L1 table, then each L2 table
// before the clusters it places, the reference count blocks last. Clusters
// of zeros stay unallocated; every entry is marked COPIED, every cluster
// counted once.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk_image/qcow2_layout.h"
#include "disk_image_builder.h"

namespace qor::testing {

namespace qcow2_header = image::qcow2_header;
namespace qcow2_table = image::qcow2_table;
namespace qcow2_snapshot = image::qcow2_snapshot;

struct Qcow2Options {
  uint32_t version = 3;
  uint32_t clusterBits = 9;
  bool extendedL2 = false;  // then subclusters of zeros are left unallocated
};

struct Qcow2Image {
  Bytes bytes;
  int64_t clusterSize = 0;
  int64_t l1At = 0;
  int64_t refcountTableAt = 0;
  int64_t entrySize = 0;
  std::map<int64_t, int64_t> clusterAt;  // disk cluster -> image offset
  std::map<int64_t, int64_t> entryAt;    // disk cluster -> image offset of its L2 entry

  // Where a disk byte lies in the image (allocated clusters only).
  int64_t ImageOffsetOf(int64_t diskOffset) const {
    return clusterAt.at(diskOffset / clusterSize) + diskOffset % clusterSize;
  }
  uint64_t L2Entry(int64_t diskCluster) const { return Get(bytes.data(), image::FieldBe64{entryAt.at(diskCluster)}); }
  void SetL2Entry(int64_t diskCluster, uint64_t entry) {
    Put(bytes.data(), image::FieldBe64{entryAt.at(diskCluster)}, entry);
  }
  // The 16-bit reference count of the image cluster at `imageOffset`.
  void SetRefcount(int64_t imageOffset, uint16_t count) {
    const int64_t cluster = imageOffset / clusterSize, perBlock = clusterSize / 2;
    const int64_t blockAt = static_cast<int64_t>(
        Get(bytes.data(), image::FieldBe64{refcountTableAt + cluster / perBlock * 8}) & ~uint64_t{511});
    Put(bytes.data(), image::FieldBe16{blockAt + cluster % perBlock * 2}, count);
  }
};

inline Qcow2Image Qcow2(const Bytes& disk, Qcow2Options options = {}) {
  Qcow2Image q;
  q.clusterSize = int64_t{1} << options.clusterBits;
  const int64_t cs = q.clusterSize;
  q.entrySize = options.extendedL2 ? qcow2_table::ExtendedEntrySize : qcow2_table::EntrySize;
  const int64_t l2Entries = cs / q.entrySize;
  const int64_t clusters = (static_cast<int64_t>(disk.size()) + cs - 1) / cs;
  const int64_t l1Entries = (clusters + l2Entries - 1) / l2Entries;
  q.refcountTableAt = cs;
  q.l1At = 2 * cs;
  Bytes& image = q.bytes;
  image.assign(static_cast<std::size_t>(q.l1At + (l1Entries * 8 + cs - 1) / cs * cs), 0);
  auto allocate = [&] {
    const int64_t at = static_cast<int64_t>(image.size());
    image.resize(image.size() + static_cast<std::size_t>(cs), 0);
    return at;
  };
  const int64_t unit = options.extendedL2 ? cs / qcow2_table::Subclusters : cs;
  auto zeros = [&](int64_t from, int64_t length) {
    const auto begin = disk.begin() + std::min<int64_t>(from, static_cast<int64_t>(disk.size()));
    const auto end = disk.begin() + std::min<int64_t>(from + length, static_cast<int64_t>(disk.size()));
    return std::all_of(begin, end, [](uint8_t b) { return b == 0; });
  };
  for (int64_t l1 = 0; l1 < l1Entries; ++l1) {
    int64_t l2At = 0;
    for (int64_t c = l1 * l2Entries; c < std::min(clusters, (l1 + 1) * l2Entries); ++c) {
      if (zeros(c * cs, cs)) continue;
      if (l2At == 0) {
        l2At = allocate();
        Put(image.data(), image::FieldBe64{q.l1At + l1 * 8}, static_cast<uint64_t>(l2At) | qcow2_table::Copied);
      }
      const int64_t dataAt = allocate();
      const int64_t length = std::min<int64_t>(cs, static_cast<int64_t>(disk.size()) - c * cs);
      std::copy_n(disk.begin() + c * cs, length, image.begin() + dataAt);
      q.clusterAt[c] = dataAt;
      q.entryAt[c] = l2At + (c - l1 * l2Entries) * q.entrySize;
      Put(image.data(), image::FieldBe64{q.entryAt[c]}, static_cast<uint64_t>(dataAt) | qcow2_table::Copied);
      if (!options.extendedL2) continue;
      uint64_t bitmap = 0;
      for (int sub = 0; sub < qcow2_table::Subclusters; ++sub) {
        if (!zeros(c * cs + sub * unit, unit)) bitmap |= qcow2_table::SubclusterStored(sub);
      }
      Put(image.data(), image::FieldBe64{q.entryAt[c] + 8}, bitmap);
    }
  }
  // Reference count blocks of 16-bit counts, enough for themselves too.
  const int64_t perBlock = cs / 2;
  int64_t blocks = 0;
  while ((static_cast<int64_t>(image.size()) / cs + blocks) > blocks * perBlock) ++blocks;
  const int64_t firstBlock = static_cast<int64_t>(image.size());
  image.resize(image.size() + static_cast<std::size_t>(blocks * cs), 0);
  for (int64_t b = 0; b < blocks; ++b) {
    Put(image.data(), image::FieldBe64{q.refcountTableAt + b * 8}, static_cast<uint64_t>(firstBlock + b * cs));
  }
  for (int64_t c = 0; c < static_cast<int64_t>(image.size()) / cs; ++c) q.SetRefcount(c * cs, 1);

  uint8_t* header = image.data();
  Put(header, qcow2_header::Magic, qcow2_header::MagicText);
  Put(header, qcow2_header::Version, options.version);
  Put(header, qcow2_header::ClusterBits, options.clusterBits);
  Put(header, qcow2_header::DiskSize, disk.size());
  Put(header, qcow2_header::L1Size, static_cast<uint32_t>(l1Entries));
  Put(header, qcow2_header::L1TableOffset, static_cast<uint64_t>(q.l1At));
  Put(header, qcow2_header::RefcountTableOffset, static_cast<uint64_t>(q.refcountTableAt));
  Put(header, qcow2_header::RefcountTableClusters, 1);
  if (options.version >= 3) {
    Put(header, qcow2_header::IncompatibleFeatures, options.extendedL2 ? qcow2_header::ExtendedL2 : 0);
    Put(header, qcow2_header::RefcountOrder, 4);
    Put(header, qcow2_header::HeaderLength, qcow2_header::Version3Size);
  }
  return q;
}

// A zero cluster added at the image's end, uncounted; returns its offset.
inline int64_t AddCluster(Qcow2Image& q, int64_t clusters = 1) {
  const int64_t at = static_cast<int64_t>(q.bytes.size());
  q.bytes.resize(q.bytes.size() + static_cast<std::size_t>(clusters * q.clusterSize), 0);
  return at;
}

struct SnapshotOf {
  std::string name;
  int64_t l1At;
  uint32_t l1Entries;
};

// A snapshot table of these snapshots, added at the image's end. The
// image's own entries keep their marks.
inline void AddSnapshots(Qcow2Image& q, const std::vector<SnapshotOf>& snapshots) {
  auto size = [](const SnapshotOf& s) {
    return (qcow2_snapshot::FixedSize + 1 + static_cast<int64_t>(s.name.size()) + 7) / 8 * 8;
  };
  int64_t bytes = 0;
  for (const SnapshotOf& snapshot : snapshots) bytes += size(snapshot);
  const int64_t table = AddCluster(q, (bytes + q.clusterSize - 1) / q.clusterSize);
  int64_t at = table;
  for (const SnapshotOf& snapshot : snapshots) {
    uint8_t* entry = q.bytes.data() + at;
    Put(entry, qcow2_snapshot::L1TableOffset, static_cast<uint64_t>(snapshot.l1At));
    Put(entry, qcow2_snapshot::L1Size, snapshot.l1Entries);
    Put(entry, qcow2_snapshot::IdSize, 1);
    Put(entry, qcow2_snapshot::NameSize, static_cast<uint16_t>(snapshot.name.size()));
    entry[qcow2_snapshot::FixedSize] = '1';
    std::copy(snapshot.name.begin(), snapshot.name.end(), entry + qcow2_snapshot::FixedSize + 1);
    at += size(snapshot);
  }
  Put(q.bytes.data(), qcow2_header::SnapshotCount, static_cast<uint32_t>(snapshots.size()));
  Put(q.bytes.data(), qcow2_header::SnapshotsOffset, static_cast<uint64_t>(table));
}

// An internal snapshot named `name` that shares the image's L1 table, so
// every cluster: the image's entries lose their COPIED mark.
inline void AddSnapshot(Qcow2Image& q, const std::string& name) {
  AddSnapshots(q, {{name, q.l1At, Get(q.bytes.data(), qcow2_header::L1Size)}});
  for (const auto& [cluster, place] : q.entryAt) q.SetL2Entry(cluster, q.L2Entry(cluster) & ~qcow2_table::Copied);
}

}  // namespace qor::testing
