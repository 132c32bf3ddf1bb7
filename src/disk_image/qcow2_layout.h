#pragma once
// A qcow2 image: a header in the first cluster; the disk's clusters found
// through a two-level table (an L1 table of L2 tables, each of one cluster);
// a reference count for every cluster of the file; internal snapshots, each
// with an L1 table of its own. Big-endian throughout.
#include <cstdint>
#include <string_view>

#include "disk_image/layout_field.h"

namespace qor::image {

namespace qcow2_header {
inline constexpr BytesField Magic{0, 4};
inline constexpr std::string_view MagicText = "QFI\xfb";
inline constexpr FieldBe32 Version{4};  // 2 or 3
inline constexpr FieldBe64 BackingFileOffset{8};
inline constexpr FieldBe32 BackingFileSize{16};
inline constexpr FieldBe32 ClusterBits{20};
inline constexpr FieldBe64 DiskSize{24};
inline constexpr FieldBe32 CryptMethod{32};  // 0: none
inline constexpr FieldBe32 L1Size{36};       // entries
inline constexpr FieldBe64 L1TableOffset{40};
inline constexpr FieldBe64 RefcountTableOffset{48};
inline constexpr FieldBe32 RefcountTableClusters{56};
inline constexpr FieldBe32 SnapshotCount{60};
inline constexpr FieldBe64 SnapshotsOffset{64};
inline constexpr int64_t Version2Size = 72;  // all of a version 2 header; what follows is version 3's
inline constexpr FieldBe64 IncompatibleFeatures{72};
inline constexpr FieldBe64 CompatibleFeatures{80};
inline constexpr FieldBe64 AutoclearFeatures{88};
inline constexpr FieldBe32 RefcountOrder{96};  // a refcount is 1 << order bits wide; 4 in version 2
inline constexpr FieldBe32 HeaderLength{100};
inline constexpr int64_t Version3Size = 104;

// Incompatible features: a reader that does not know one set cannot read
// the image right.
inline constexpr uint64_t Dirty = 1u << 0;             // refcounts may be wrong: not closed cleanly
inline constexpr uint64_t Corrupt = 1u << 1;           // QEMU found its metadata damaged
inline constexpr uint64_t ExternalDataFile = 1u << 2;  // the disk's data lie in another file
inline constexpr uint64_t CompressionType = 1u << 3;   // compressed clusters use another method than deflate
inline constexpr uint64_t ExtendedL2 = 1u << 4;        // L2 entries with a subcluster bitmap
inline constexpr uint64_t KnownIncompatible = Dirty | Corrupt | ExternalDataFile | CompressionType | ExtendedL2;

inline constexpr uint32_t MinClusterBits = 9, MaxClusterBits = 21;
inline constexpr uint32_t MinExtendedL2ClusterBits = 14;  // subclusters of 512 bytes at least
}  // namespace qcow2_header

// Header extensions follow the header, each padded to 8 bytes, up to the
// end of the first cluster.
namespace qcow2_extension {
inline constexpr int64_t Size = 8;  // the type and the length before the data
inline constexpr FieldBe32 Type{0};
inline constexpr FieldBe32 Length{4};
inline constexpr uint32_t End = 0, BackingFormat = 0xE2792ACA;
}  // namespace qcow2_extension

namespace qcow2_table {
inline constexpr uint64_t OffsetMask = 0x00FFFFFFFFFFFE00;  // an L1 entry's L2 table, an L2 entry's cluster
inline constexpr uint64_t Copied = uint64_t{1} << 63;       // its reference count is exactly 1
inline constexpr uint64_t Compressed = uint64_t{1} << 62;   // in an L2 entry
inline constexpr uint64_t ReadsAsZeros = 1;                 // in a plain L2 entry
inline constexpr int64_t EntrySize = 8;
inline constexpr int64_t ExtendedEntrySize = 16;  // the entry, then the subcluster bitmap
inline constexpr int Subclusters = 32;
// In the bitmap: subcluster i is stored at bit i, reads as zeros at bit 32 + i.
constexpr uint64_t SubclusterStored(int i) { return uint64_t{1} << i; }
constexpr uint64_t SubclusterZero(int i) { return uint64_t{1} << (Subclusters + i); }

// A compressed L2 entry holds the data's offset in its low bits and, above
// them, how many 512-byte sectors the data spans less one: the split moves
// with the cluster size.
inline constexpr int64_t CompressedSectorSize = 512;
constexpr int CompressedOffsetBits(uint32_t clusterBits) { return 62 - static_cast<int>(clusterBits - 8); }

constexpr FieldBe64 Entry(int64_t index, int64_t entrySize) { return {index * entrySize}; }
constexpr FieldBe64 Bitmap(int64_t index) { return {index * ExtendedEntrySize + EntrySize}; }
}  // namespace qcow2_table

// The refcount table points to refcount blocks (0: none, every count 0),
// each a cluster of counts 1 << order bits wide; narrower than a byte, the
// first count sits in the lowest bits.
namespace qcow2_refcount {
inline constexpr uint64_t BlockOffsetMask = 0xFFFFFFFFFFFFFE00;
inline constexpr int64_t TableEntrySize = 8;
inline constexpr uint32_t MaxOrder = 6;
}  // namespace qcow2_refcount

namespace qcow2_snapshot {
inline constexpr FieldBe64 L1TableOffset{0};
inline constexpr FieldBe32 L1Size{8};
inline constexpr FieldBe16 IdSize{12};
inline constexpr FieldBe16 NameSize{14};
inline constexpr FieldBe32 ExtraDataSize{36};
inline constexpr int64_t FixedSize = 40;  // then the extra data, the id, the name; padded to 8 bytes
inline constexpr uint32_t MaxCount = 65536;
inline constexpr uint32_t MaxExtraData = 1024;
}  // namespace qcow2_snapshot

}  // namespace qor::image
