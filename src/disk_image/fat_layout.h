#pragma once
// The FAT file system's structures on the disk: the boot sector's parameter
// block, the 32-byte directory entry with the date and time it holds, and
// the VFAT long-name entries that come before a short one. Beside each field,
// the name the published layout gives it.
#include <algorithm>
#include <cstdint>

#include "disk_image/boot_record.h"
#include "disk_image/layout_field.h"

namespace qor::image {

// A volume's first sector. FAT32 moves what follows the parameter block
// further on, to make room for fields of its own.
namespace fat_boot {
inline constexpr Field8 Jump{0};  // BS_jmpBoot: past the parameter block to the boot code
inline constexpr uint8_t ShortJump = 0xEB, NearJump = 0xE9;
inline constexpr FieldLe16 BytesPerSector{11};        // BPB_BytsPerSec
inline constexpr Field8 SectorsPerCluster{13};        // BPB_SecPerClus
inline constexpr FieldLe16 ReservedSectors{14};       // BPB_RsvdSecCnt
inline constexpr Field8 FatCount{16};                 // BPB_NumFATs
inline constexpr FieldLe16 RootEntries{17};           // BPB_RootEntCnt: 0 on FAT32
inline constexpr FieldLe16 TotalSectors16{19};        // BPB_TotSec16: 0 when TotalSectors32 holds the count
inline constexpr Field8 Media{21};                    // BPB_Media
inline constexpr FieldLe16 FatSectors16{22};          // BPB_FATSz16: 0 on FAT32
inline constexpr FieldLe32 TotalSectors32{32};        // BPB_TotSec32
inline constexpr FieldLe32 FatSectors32{36};          // BPB_FATSz32, FAT32 only
inline constexpr FieldLe32 RootCluster{44};           // BPB_RootClus, FAT32 only
inline constexpr BytesField FileSystemType{54, 8};    // BS_FilSysType: "FAT12   ", "FAT16   ", "FAT     "
inline constexpr BytesField FileSystemType32{82, 8};  // BS_FilSysType of FAT32: "FAT32   "
}  // namespace fat_boot

namespace fat_dir {
inline constexpr int64_t Size = 32;
inline constexpr BytesField Name{0, 11};  // DIR_Name: 8 bytes of name, 3 of extension, blank-padded
inline constexpr int64_t BaseNameSize = 8;
inline constexpr Field8 Attributes{11};           // DIR_Attr
inline constexpr FieldLe16 FirstClusterHigh{20};  // DIR_FstClusHI, FAT32 only
inline constexpr FieldLe16 WriteTime{22};         // DIR_WrtTime
inline constexpr FieldLe16 WriteDate{24};         // DIR_WrtDate
inline constexpr FieldLe16 FirstClusterLow{26};   // DIR_FstClusLO
inline constexpr FieldLe32 FileSize{28};          // DIR_FileSize

// The name's first byte: the folder's end (no entry after it is used), an
// entry deleted, or a name that does start with 0xE5.
inline constexpr uint8_t EndOfFolder = 0x00;
inline constexpr uint8_t Deleted = 0xE5;
inline constexpr uint8_t StandsForE5 = 0x05;

// The bits of Attributes.
inline constexpr uint8_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, VolumeLabel = 0x08, Directory = 0x10,
                         Archive = 0x20;
// A long-name entry has these four bits and neither of the top two (LongNameMask).
inline constexpr uint8_t LongName = ReadOnly | Hidden | System | VolumeLabel;
inline constexpr uint8_t LongNameMask = 0x3F;

// The cluster number split over two fields; FAT12 and FAT16 keep other
// things in the high half.
constexpr uint32_t FirstCluster(const uint8_t* entry, bool fat32) {
  return Get(entry, FirstClusterLow) | (fat32 ? uint32_t{Get(entry, FirstClusterHigh)} << 16 : 0);
}
constexpr void PutFirstCluster(uint8_t* entry, uint32_t cluster) {
  Put(entry, FirstClusterHigh, static_cast<uint16_t>(cluster >> 16));
  Put(entry, FirstClusterLow, static_cast<uint16_t>(cluster));
}

// WriteDate: (year - 1980) << 9 | month << 5 | day, for the years 1980 to
// 2107; WriteTime: hour << 11 | minute << 5 | second / 2.
constexpr uint16_t PackDate(int year, int month, int day) {
  return static_cast<uint16_t>((std::clamp(year, 1980, 2107) - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t PackTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | std::min(second, 59) / 2);
}
}  // namespace fat_dir

// A part of a VFAT long name: up to 13 UTF-16 units, in entries that come
// last part first just before the short entry they name.
namespace fat_long_name {
inline constexpr Field8 Order{0};  // LDIR_Ord: the part's number from 1, with LastPart on the last
inline constexpr uint8_t OrderMask = 0x1F;
inline constexpr uint8_t LastPart = 0x40;
inline constexpr BytesField Name1{1, 10};   // LDIR_Name1: units 1 to 5
inline constexpr Field8 Attributes{11};     // LDIR_Attr: fat_dir::LongName
inline constexpr Field8 Checksum{13};       // LDIR_Chksum: ChecksumOf the short entry's name
inline constexpr BytesField Name2{14, 12};  // LDIR_Name2: units 6 to 11
inline constexpr BytesField Name3{28, 4};   // LDIR_Name3: units 12 and 13
inline constexpr int64_t UnitsPerEntry = 13;
static_assert((Name1.size + Name2.size + Name3.size) / 2 == UnitsPerEntry);

// The entry's unit `i`, from 0.
constexpr FieldLe16 Unit(int64_t i) {
  if (i < Name1.size / 2) return {Name1.offset + 2 * i};
  if (i < (Name1.size + Name2.size) / 2) return {Name2.offset + 2 * i - Name1.size};
  return {Name3.offset + 2 * i - Name1.size - Name2.size};
}

constexpr uint8_t ChecksumOf(const uint8_t* shortEntry) {
  uint8_t sum = 0;
  for (int64_t i = 0; i < fat_dir::Name.size; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[fat_dir::Name.offset + i]);
  }
  return sum;
}
}  // namespace fat_long_name

}  // namespace qor::image
