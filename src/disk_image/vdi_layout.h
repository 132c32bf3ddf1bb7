#pragma once
// A VDI: a header after a line of text, a block map of one entry a block of
// the disk, and the blocks themselves in the data area. Little-endian.
#include <cstdint>

#include "disk_image/layout_field.h"

namespace qor::image {

namespace vdi_header {
inline constexpr int64_t Size = 512;  // enough for every field below
inline constexpr FieldLe32 Signature{0x40};
inline constexpr uint32_t Signed = 0xBEDA107F;
inline constexpr FieldLe32 Version{0x44};
inline constexpr uint32_t Version1_1 = 0x00010001;
inline constexpr FieldLe32 HeaderSize{0x48};  // from Signature on
inline constexpr FieldLe32 ImageType{0x4C};
inline constexpr uint32_t Dynamic = 1, Static = 2, Undo = 3, Differencing = 4;
inline constexpr FieldLe32 MapOffset{0x154};
inline constexpr FieldLe32 DataOffset{0x158};
inline constexpr FieldLe32 SectorSize{0x168};
inline constexpr FieldLe64 DiskSize{0x170};
inline constexpr FieldLe32 BlockSize{0x178};
inline constexpr FieldLe32 BlockExtra{0x17C};  // bytes before each block's data
inline constexpr FieldLe32 BlocksInImage{0x180};
inline constexpr BytesField ParentUuid{0x1B8, 16};  // all zeros unless the image is a snapshot's
}  // namespace vdi_header

// One entry a block: its index in the data area, or one of the two marks.
namespace vdi_map {
inline constexpr int64_t EntrySize = FieldLe32::Size;
inline constexpr uint32_t Free = 0xFFFFFFFF;  // never written: reads as zeros
inline constexpr uint32_t Zero = 0xFFFFFFFE;  // written as zeros, given no room

constexpr FieldLe32 Entry(int64_t block) { return {block * EntrySize}; }
constexpr bool Allocated(uint32_t entry) { return entry < Zero; }
}  // namespace vdi_map

}  // namespace qor::image
