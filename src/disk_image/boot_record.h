#pragma once
// What the PC's BIOS asks of a sector it may start: the master boot record,
// an extended partition's boot records and a volume's boot sector alike.
#include <cstdint>

#include "disk_image/layout_field.h"

namespace qor::image::boot_record {

inline constexpr int64_t Size = 512;
inline constexpr FieldLe16 Signature{510};
inline constexpr uint16_t Signed = 0xAA55;  // the bytes 55 AA

constexpr bool IsSigned(const uint8_t* record) { return Get(record, Signature) == Signed; }

}  // namespace qor::image::boot_record
