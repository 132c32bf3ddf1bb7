#pragma once
// The master boot record's partition table, and the extended boot records
// that chain an extended partition's logical drives, each with a table of
// the same layout in a signed boot record.
#include <cstdint>

#include "disk_image/boot_record.h"
#include "disk_image/layout_field.h"

namespace qor::image {

namespace mbr_entry {
inline constexpr int64_t Size = 16;
inline constexpr Field8 Status{0};  // Inactive or Active: anything else is no partition table
inline constexpr uint8_t Inactive = 0x00, Active = 0x80;
inline constexpr Field8 Type{4};
// In the MBR, counted from the disk's start. In an extended boot record,
// the first entry (the logical drive) counts from that record, the second
// (the next record) from the extended partition's start.
inline constexpr FieldLe32 FirstSector{8};
inline constexpr FieldLe32 SectorCount{12};

inline constexpr uint8_t Unused = 0x00;
inline constexpr uint8_t Fat12 = 0x01, Fat16Small = 0x04, Fat16 = 0x06, Fat32 = 0x0B, Fat32Lba = 0x0C, Fat16Lba = 0x0E;
inline constexpr uint8_t Extended = 0x05, ExtendedLba = 0x0F;
inline constexpr uint8_t GptProtective = 0xEE;
}  // namespace mbr_entry

namespace mbr {
inline constexpr int64_t SectorSize = 512;  // the unit of the entries' sectors
inline constexpr int64_t TableOffset = 446;
inline constexpr int Entries = 4;

// Where entry `index` (from 0) of the record's table lies in it.
constexpr int64_t EntryOffset(int index) { return TableOffset + index * mbr_entry::Size; }
static_assert(EntryOffset(Entries) == boot_record::Signature.offset);
}  // namespace mbr

}  // namespace qor::image
