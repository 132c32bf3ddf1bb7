#pragma once
// A VHD: a footer at the end of the file (a dynamic one keeps a copy at its
// start too), and for a dynamic disk the header the footer points to and the
// block allocation table the header points to. A differencing disk is a
// dynamic one whose sectors not marked in its blocks' bitmaps are its
// parent's: its header names the parent by unique id and locates it by path.
// Big-endian throughout, but for the locators' UTF-16 LE paths.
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
// The ones' complement of the sum of the footer's bytes, this field's taken as 0.
inline constexpr FieldBe32 Checksum{64};
inline constexpr BytesField UniqueId{68, 16};
}  // namespace vhd_footer

namespace vhd_header {
inline constexpr int64_t Size = 1024;
inline constexpr BytesField Cookie{0, 8};
inline constexpr std::string_view CookieText = "cxsparse";
inline constexpr FieldBe64 DataOffset{8};  // unused: all ones
inline constexpr FieldBe64 TableOffset{16};
inline constexpr FieldBe32 MaxTableEntries{28};
inline constexpr FieldBe32 BlockSize{32};  // bytes of data in a block
inline constexpr FieldBe32 Checksum{36};   // as the footer's, over the header's bytes
// A differencing disk's parent: the unique id of its footer, its file name
// (UTF-16 BE), and where to find it: the locator entries.
inline constexpr BytesField ParentUniqueId{40, 16};
inline constexpr FieldBe32 ParentTimeStamp{56};
inline constexpr BytesField ParentName{64, 512};
inline constexpr int64_t Locators = 8;
constexpr int64_t LocatorAt(int64_t index) { return 576 + index * 24; }
}  // namespace vhd_header

// A parent locator entry: the kind of path, and where the path lies in the file.
namespace vhd_locator {
inline constexpr int64_t Size = 24;
inline constexpr FieldBe32 PlatformCode{0};
inline constexpr uint32_t None = 0;
inline constexpr uint32_t AbsoluteWindowsPath = 0x57326B75;  // "W2ku"
inline constexpr uint32_t RelativeWindowsPath = 0x57327275;  // "W2ru", from the child's folder
inline constexpr FieldBe32 DataSpace{4};                     // the room kept for the path
inline constexpr FieldBe32 DataLength{8};                    // the path's bytes
inline constexpr FieldBe64 DataOffset{16};                   // where in the file the path lies
}  // namespace vhd_locator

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
