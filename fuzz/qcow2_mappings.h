#pragma once
// The fuzz target's own count of what maps a cluster of a qcow2 image's
// file, by brute force over the image as it was before a write: the L2
// entries of the image's L1 table, and of every snapshot's, that place
// bytes in it. A write may change only a cluster that one entry of the
// image's own tables maps and none of a snapshot's, whatever the COPIED
// marks and reference counts claim. Whatever lies outside the image is
// taken as mapping nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "disk_image/layout_field.h"
#include "disk_image/qcow2_layout.h"

namespace qor::fuzz {

struct Qcow2Mapping {
  int own = 0;        // entries of the image's own tables
  int snapshots = 0;  // entries of the snapshots' tables
};

class Qcow2Mappings {
 public:
  explicit Qcow2Mappings(const std::vector<uint8_t>& image) : image_(image) {
    namespace h = image::qcow2_header;
    if (image.size() < static_cast<std::size_t>(h::Version3Size) ||
        image::Get(image.data(), h::Magic) != h::MagicText) {
      return;
    }
    const uint32_t version = image::Get(image.data(), h::Version);
    clusterBits_ = image::Get(image.data(), h::ClusterBits);
    if (clusterBits_ < h::MinClusterBits || clusterBits_ > h::MaxClusterBits) return;
    const bool extended = version >= 3 && (image::Get(image.data(), h::IncompatibleFeatures) & h::ExtendedL2) != 0;
    entrySize_ = extended ? image::qcow2_table::ExtendedEntrySize : image::qcow2_table::EntrySize;
    qcow2_ = true;
  }

  bool Qcow2() const { return qcow2_; }

  // The entries that place bytes in the cluster that holds the file's byte at `offset`.
  Qcow2Mapping At(int64_t offset) const {
    namespace h = image::qcow2_header;
    namespace s = image::qcow2_snapshot;
    const int64_t clusterSize = int64_t{1} << clusterBits_;
    const int64_t cluster = offset / clusterSize * clusterSize;
    Qcow2Mapping mapping;
    mapping.own = Count(image::Get(image_.data(), h::L1TableOffset), image::Get(image_.data(), h::L1Size), cluster);
    int64_t at = static_cast<int64_t>(image::Get(image_.data(), h::SnapshotsOffset));
    for (uint32_t i = 0; i < image::Get(image_.data(), h::SnapshotCount); ++i) {
      if (!Inside(at, s::FixedSize)) break;
      const uint8_t* snapshot = image_.data() + at;
      mapping.snapshots += Count(image::Get(snapshot, s::L1TableOffset), image::Get(snapshot, s::L1Size), cluster);
      at += s::FixedSize + image::Get(snapshot, s::ExtraDataSize) + image::Get(snapshot, s::IdSize) +
            image::Get(snapshot, s::NameSize);
      at = (at + 7) / 8 * 8;
    }
    return mapping;
  }

 private:
  bool Inside(int64_t at, int64_t count) const {
    return at >= 0 && count >= 0 && at <= static_cast<int64_t>(image_.size()) - count;
  }

  std::optional<uint64_t> Entry(uint64_t at) const {
    if (at > image_.size() || !Inside(static_cast<int64_t>(at), 8)) return std::nullopt;
    return image::Get(image_.data(), image::FieldBe64{static_cast<int64_t>(at)});
  }

  // The entries of the L2 tables of the L1 table at `l1` that place bytes in
  // the cluster at `cluster`.
  int Count(uint64_t l1, uint32_t l1Entries, int64_t cluster) const {
    namespace t = image::qcow2_table;
    const int64_t clusterSize = int64_t{1} << clusterBits_;
    int count = 0;
    for (uint32_t i = 0; i < l1Entries; ++i) {
      const std::optional<uint64_t> l1Entry = Entry(l1 + uint64_t{8} * i);
      if (!l1Entry) break;
      const uint64_t table = *l1Entry & t::OffsetMask;
      if (table == 0) continue;
      for (int64_t j = 0; j < clusterSize / entrySize_; ++j) {
        const std::optional<uint64_t> entry = Entry(table + static_cast<uint64_t>(j * entrySize_));
        if (!entry) break;
        int64_t start = static_cast<int64_t>(*entry & t::OffsetMask), length = start == 0 ? 0 : clusterSize;
        if ((*entry & t::Compressed) != 0) {
          const int bits = 62 - static_cast<int>(clusterBits_ - 8);
          start = static_cast<int64_t>(*entry & ((uint64_t{1} << bits) - 1));
          length = static_cast<int64_t>(((*entry >> bits) & ((uint64_t{1} << (clusterBits_ - 8)) - 1)) + 1) * 512 -
                   start % 512;
        }
        if (start < cluster + clusterSize && cluster < start + length) ++count;
      }
    }
    return count;
  }

  const std::vector<uint8_t>& image_;
  bool qcow2_ = false;
  uint32_t clusterBits_ = 0;
  int64_t entrySize_ = 8;
};

}  // namespace qor::fuzz
