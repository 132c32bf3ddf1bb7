/*
 * Reads and checks a qcow2 header in two stages. Qcow2KindRefused looks only at the first 104
 * bytes and names the kinds of image not read at all, returning a KindRefused rather than
 * throwing. ReadQcow2Header is meant for an image that passed that check. It fills a Qcow2Header,
 * refusing as soon as a size is out of range or a table, the backing name or an extension lies
 * outside the file or the first cluster.
 */
#include "disk_image/qcow2_header.h"

#include <algorithm>
#include <string>
#include <vector>

#include "disk_image/image_fault.h"
#include "disk_image/qcow2_layout.h"

namespace qor::image {
namespace {

namespace h = qcow2_header;

// Caps on what a header may claim, so that the sizes and products computed from them stay far
// inside int64_t; 1 << 48 is 256 TiB of disk.
constexpr int64_t MostDiskBytes = int64_t{1} << 48;
constexpr int64_t MostL1Bytes = 32 << 20;  // as QEMU allows
constexpr int64_t MostRefcountTableBytes = 8 << 20;
constexpr uint32_t MostBackingNameBytes = 1023;

std::vector<uint8_t> HeaderBytes(ImageBytes& bytes) {
  return bytes.Read(0, static_cast<std::size_t>(std::min<int64_t>(bytes.Size(), h::Version3Size)));
}

uint32_t VersionOf(const std::vector<uint8_t>& head) { return Get(head.data(), h::Version); }

uint64_t IncompatibleOf(const std::vector<uint8_t>& head) {
  return VersionOf(head) >= 3 ? Get(head.data(), h::IncompatibleFeatures) : 0;
}

bool Aligned(int64_t offset, int64_t clusterSize) { return offset % clusterSize == 0; }

// `count` entries of `entrySize` bytes at `offset`, aligned to a cluster and
// inside the file.
bool TableInside(ImageBytes& bytes, uint64_t offset, int64_t count, int64_t entrySize, int64_t clusterSize) {
  // The offset is compared with the file size before the cast, so an offset of 2^63 or more cannot
  // turn negative before Aligned and Holds see it.
  return offset <= static_cast<uint64_t>(bytes.Size()) && Aligned(static_cast<int64_t>(offset), clusterSize) &&
         bytes.Holds(static_cast<int64_t>(offset), count * entrySize);
}

void ReadTables(ImageBytes& bytes, const uint8_t* head, Qcow2Header& header) {
  const uint32_t l1Entries = Get(head, h::L1Size);
  const int64_t l1Covers = header.clusterSize * header.L2Entries();  // the disk bytes of one L2 table
  // Entries the L1 table needs to reach the disk's end, rounded up: with 64 KiB clusters and
  // 8-byte L2 entries one L1 entry covers 8192 × 64 KiB = 512 MiB, so a 1 GiB disk needs 2 and a
  // disk of 1 GiB plus one byte needs 3.
  const int64_t needed = (header.diskSize + l1Covers - 1) / l1Covers;
  if (int64_t{l1Entries} * 8 > MostL1Bytes || l1Entries < needed) Refuse("its qcow2 L1 table is of an absurd size");
  const uint64_t l1At = Get(head, h::L1TableOffset);
  if (!TableInside(bytes, l1At, l1Entries, 8, header.clusterSize)) {
    Refuse("its qcow2 L1 table lies outside the file");
  }
  header.l1Offset = static_cast<int64_t>(l1At);
  header.l1Entries = l1Entries;
  const int64_t refcountBytes = int64_t{Get(head, h::RefcountTableClusters)} * header.clusterSize;
  const uint64_t refcountAt = Get(head, h::RefcountTableOffset);
  if (refcountBytes > MostRefcountTableBytes || !TableInside(bytes, refcountAt, refcountBytes, 1, header.clusterSize)) {
    Refuse("its qcow2 reference count table lies outside the file");
  }
  header.refcountTableOffset = static_cast<int64_t>(refcountAt);
  header.refcountTableEntries = refcountBytes / 8;
  header.snapshotCount = Get(head, h::SnapshotCount);
  const uint64_t snapshotsAt = Get(head, h::SnapshotsOffset);
  if (header.snapshotCount > 0 && !TableInside(bytes, snapshotsAt, 1, 1, header.clusterSize)) {
    Refuse("its qcow2 snapshot table lies outside the file");
  }
  header.snapshotsOffset = static_cast<int64_t>(snapshotsAt);
}

void ReadBackingName(ImageBytes& bytes, const uint8_t* head, Qcow2Header& header) {
  const uint64_t at = Get(head, h::BackingFileOffset);
  const uint32_t size = Get(head, h::BackingFileSize);
  // An offset of 0 means no backing file, whatever the size field says; backingFile then stays
  // empty.
  if (at == 0) return;
  // The name must lie wholly inside the first cluster; `at` is compared alone first, so the sum
  // that follows cannot overflow.
  if (size == 0 || size > MostBackingNameBytes || at > static_cast<uint64_t>(header.clusterSize) ||
      static_cast<int64_t>(at) + size > header.clusterSize) {
    Refuse("its qcow2 header names its backing file outside the header");
  }
  const std::vector<uint8_t> name = bytes.Read(static_cast<int64_t>(at), size);
  header.backingFile.assign(name.begin(), name.end());
}

// The header extensions, from the header's end to the first cluster's:
// only the backing file's format is wanted.
void ReadExtensions(ImageBytes& bytes, int64_t from, Qcow2Header& header) {
  const int64_t end = std::min(header.clusterSize, bytes.Size());
  // Each extension is a type and a length, then data padded to a multiple of 8. The walk stops at
  // the End type, or when no full type and length fits before the first cluster ends (or the file,
  // if that is shorter).
  for (int64_t at = from; at + qcow2_extension::Size <= end;) {
    const std::vector<uint8_t> head = bytes.Read(at, qcow2_extension::Size);
    const uint32_t type = Get(head.data(), qcow2_extension::Type);
    const int64_t length = Get(head.data(), qcow2_extension::Length);
    if (type == qcow2_extension::End) return;
    at += qcow2_extension::Size;
    if (length > end - at) Refuse("its qcow2 header extensions run past the first cluster");
    if (type == qcow2_extension::BackingFormat) {
      const std::vector<uint8_t> name = bytes.Read(at, static_cast<std::size_t>(length));
      header.backingFormat.assign(name.begin(), name.end());
    }
    at += (length + 7) / 8 * 8;
  }
}

}  // namespace

bool Qcow2Header::ExtendedL2() const { return (incompatible & h::ExtendedL2) != 0; }
int64_t Qcow2Header::L2EntrySize() const {
  return ExtendedL2() ? qcow2_table::ExtendedEntrySize : qcow2_table::EntrySize;
}
// With extended L2 entries a cluster splits into 32 subclusters, each the unit that is stored,
// zero or left below, so a 64 KiB cluster gives 2 KiB units.
int64_t Qcow2Header::UnitSize() const { return ExtendedL2() ? clusterSize / qcow2_table::Subclusters : clusterSize; }

bool IsQcow2(const uint8_t* head) { return Get(head, h::Magic) == h::MagicText; }

std::optional<KindRefused> Qcow2KindRefused(ImageBytes& bytes) {
  auto refused = [](std::string what) { return KindRefused{std::move(what), "qcow2"}; };
  const std::vector<uint8_t> head = HeaderBytes(bytes);
  // Every image, version 2 as well, must hold all 104 bytes before its version is looked at.
  if (head.size() < static_cast<std::size_t>(h::Version3Size)) {
    return refused("a qcow2 image too short to hold its header");
  }
  const uint32_t version = VersionOf(head);
  if (version == 1) return KindRefused{"a qcow image (version 1)", "qcow"};
  if (version != 2 && version != 3) return refused("a qcow2 image of version " + std::to_string(version));
  if (Get(head.data(), h::CryptMethod) != 0) return refused("an encrypted qcow2 image");
  const uint64_t incompatible = IncompatibleOf(head);
  // Any bit outside the known set refuses the image. Of the known ones only the external data file
  // is refused here; the dirty and corrupt marks pass.
  if ((incompatible & ~h::KnownIncompatible) != 0) return refused("a qcow2 image with features it does not know");
  if ((incompatible & h::ExternalDataFile) != 0) {
    return refused("a qcow2 image whose data lie in an external data file");
  }
  return std::nullopt;
}

Qcow2Header ReadQcow2Header(ImageBytes& bytes) {
  const std::vector<uint8_t> head = HeaderBytes(bytes);
  Qcow2Header header;
  header.version = VersionOf(head);
  header.clusterBits = Get(head.data(), h::ClusterBits);
  header.incompatible = IncompatibleOf(head);
  // The smallest cluster allowed depends on the features, so the incompatible bits are read before
  // the cluster size is checked.
  const uint32_t leastBits = header.ExtendedL2() ? h::MinExtendedL2ClusterBits : h::MinClusterBits;
  if (header.clusterBits < leastBits || header.clusterBits > h::MaxClusterBits) {
    Refuse("its qcow2 header gives an absurd cluster size");
  }
  header.clusterSize = int64_t{1} << header.clusterBits;
  const uint64_t size = Get(head.data(), h::DiskSize);
  if (size > static_cast<uint64_t>(MostDiskBytes)) Refuse("its qcow2 header gives an absurd disk size");
  header.diskSize = static_cast<int64_t>(size);
  // A version 2 header ends at 72 bytes, where its extensions start. Version 3 gives its own
  // length, which must cover its 104 fixed bytes and end inside the first cluster.
  int64_t headerEnd = h::Version2Size;
  if (header.version >= 3) {
    header.autoclear = Get(head.data(), h::AutoclearFeatures);
    header.refcountOrder = Get(head.data(), h::RefcountOrder);
    headerEnd = Get(head.data(), h::HeaderLength);
    if (header.refcountOrder > qcow2_refcount::MaxOrder || headerEnd < h::Version3Size ||
        headerEnd > header.clusterSize) {
      Refuse("its qcow2 header is damaged");
    }
  }
  // These steps need clusterSize and diskSize set above, and the extensions start at headerEnd.
  ReadTables(bytes, head.data(), header);
  ReadBackingName(bytes, head.data(), header);
  ReadExtensions(bytes, headerEnd, header);
  return header;
}

}  // namespace qor::image
