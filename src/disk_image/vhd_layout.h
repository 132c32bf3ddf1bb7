#pragma once
// A VHD: a footer at the end of the file (a dynamic one keeps a copy at its
// start too), and for a dynamic disk the header the footer points to and the
// block allocation table the header points to. Big-endian throughout.
#include <cstdint>
#include <string_view>

#include "disk_image/layout_field.h"

namespace qor::image {

namespace vhd {
inline constexpr int64_t SectorSize = 512;  // the unit of block places and of the sector bitmap
}

namespace vhd_footer {
inline constexpr int64_t Size = 512;
inline constexpr BytesField Cookie{0, 8};
inline constexpr std::string_view CookieText = "conectix";
inline constexpr FieldBe64 DataOffset{16};  // the dynamic header; all ones on a fixed disk
inline constexpr FieldBe64 OriginalSize{40};
inline constexpr FieldBe64 CurrentSize{48};  // the disk's size in bytes
inline constexpr FieldBe32 DiskType{60};
inline constexpr uint32_t Fixed = 2, Dynamic = 3, Differencing = 4;
inline constexpr FieldBe32 Checksum{64};
}  // namespace vhd_footer

namespace vhd_header {
inline constexpr int64_t Size = 1024;
inline constexpr BytesField Cookie{0, 8};
inline constexpr std::string_view CookieText = "cxsparse";
inline constexpr FieldBe64 DataOffset{8};  // unused: all ones
inline constexpr FieldBe64 TableOffset{16};
inline constexpr FieldBe32 MaxTableEntries{28};
inline constexpr FieldBe32 BlockSize{32};  // bytes of data in a block
}  // namespace vhd_header

// One entry a block: the sector where the block starts, or Unallocated. A
// block is a bitmap with a bit for each of its data's sectors, set where the
// sector holds data (the first sector's is the top bit of the first byte),
// padded to whole sectors; then the data.
namespace vhd_table {
inline constexpr int64_t EntrySize = FieldBe32::Size;
inline constexpr uint32_t Unallocated = 0xFFFFFFFF;

constexpr FieldBe32 Entry(int64_t block) { return {block * EntrySize}; }

constexpr uint32_t BitmapBytes(uint32_t blockSize) {
  const int64_t bits = blockSize / vhd::SectorSize;
  const int64_t sectors = ((bits + 7) / 8 + vhd::SectorSize - 1) / vhd::SectorSize;
  return static_cast<uint32_t>(sectors * vhd::SectorSize);
}
constexpr int64_t BitmapByte(int64_t sector) { return sector / 8; }
constexpr uint8_t BitmapBit(int64_t sector) { return static_cast<uint8_t>(0x80 >> sector % 8); }
}  // namespace vhd_table

}  // namespace qor::image
