#pragma once
// A VMDK: a text descriptor naming the extents that hold the disk in turn,
// either a file of its own or embedded in a sparse extent; a flat extent
// holds its share byte for byte, a sparse one in grains found through a
// grain directory and its grain tables. Little-endian; places in sectors.
#include <cstdint>
#include <string_view>

#include "disk_image/layout_field.h"

namespace qor::image {

namespace vmdk {
inline constexpr int64_t SectorSize = 512;
inline constexpr std::string_view DescriptorText = "# Disk DescriptorFile";
inline constexpr std::string_view NoParent = "ffffffff";  // the parentCID of a disk that stands alone
}  // namespace vmdk

namespace vmdk_sparse {
inline constexpr int64_t Size = 512;
inline constexpr BytesField Magic{0, 4};
inline constexpr std::string_view MagicText = "KDMV";
inline constexpr FieldLe32 Version{4};
inline constexpr uint32_t TrackedVersion = 3;  // its changes are tracked for backups: read only
inline constexpr FieldLe32 Flags{8};
inline constexpr uint32_t RedundantTables = 1u << 1;
inline constexpr uint32_t CompressedGrains = 1u << 16;
inline constexpr uint32_t Markers = 1u << 17;  // a stream of grains with markers between them
inline constexpr FieldLe64 Capacity{12};       // the extent's size, in sectors
inline constexpr FieldLe64 GrainSize{20};      // sectors of a grain
inline constexpr FieldLe64 DescriptorOffset{28};
inline constexpr FieldLe64 DescriptorSize{36};
inline constexpr FieldLe32 EntriesPerTable{44};  // grain table entries
inline constexpr FieldLe64 RedundantDirectoryOffset{48};
inline constexpr FieldLe64 DirectoryOffset{56};
inline constexpr uint64_t DirectoryAtEnd = ~uint64_t{0};  // a streamed image's: in its footer
inline constexpr FieldLe16 CompressAlgorithm{77};
}  // namespace vmdk_sparse

// The grain directory's entries give the sector of each grain table (0:
// none); a table's entries give the sector of each grain.
namespace vmdk_grain {
inline constexpr int64_t EntrySize = FieldLe32::Size;
inline constexpr uint32_t NotAllocated = 0;
inline constexpr uint32_t ZeroGrain = 1;  // reads as zeros, given no room

constexpr bool Allocated(uint32_t entry) { return entry > ZeroGrain; }
constexpr FieldLe32 Entry(int64_t index) { return {index * EntrySize}; }
}  // namespace vmdk_grain

}  // namespace qor::image
