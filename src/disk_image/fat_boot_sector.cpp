/*
 * Turns a FAT boot sector into a FatLayout, or into a message saying why it cannot. ReadBootSector
 * requires the jump to boot code and reads the fields, taking the 32-bit counts when the 16-bit
 * ones are zero. It rejects zero or absurd sizes, then derives the cluster count, and from that
 * the FAT width. Against that width it checks the root folder's kind and the FAT's size.
 * NamesFatFileSystem looks only at the jump and the type label, to tell a damaged FAT volume from
 * another kind of disk.
 */
#include "disk_image/fat_boot_sector.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "disk_image/fat_layout.h"

namespace qor::image {
namespace {

struct BootFields {
  uint32_t bytesPerSector, sectorsPerCluster, reservedSectors, fatCount, rootEntries, totalSectors, fatSectors,
      rootCluster;
};

// A nonzero 16-bit FAT size marks FAT12/16, which has no root cluster, so rootCluster is then 0.
BootFields FieldsOf(const uint8_t* s) {
  using namespace fat_boot;
  const uint32_t total16 = Get(s, TotalSectors16), fat16 = Get(s, FatSectors16);
  return {Get(s, BytesPerSector),
          Get(s, SectorsPerCluster),
          Get(s, ReservedSectors),
          Get(s, FatCount),
          Get(s, RootEntries),
          total16 != 0 ? total16 : Get(s, TotalSectors32),
          fat16 != 0 ? fat16 : Get(s, FatSectors32),
          fat16 != 0 ? 0 : Get(s, RootCluster)};
}

bool JumpsToBootCode(const uint8_t* s) {
  const uint8_t jump = Get(s, fat_boot::Jump);
  return jump == fat_boot::ShortJump || jump == fat_boot::NearJump;
}

std::string Damaged(const std::string& what) { return "its boot sector is damaged (" + what + ")"; }

// Why the fields cannot describe a volume, or nothing.
std::optional<std::string> FieldProblem(const BootFields& f) {
  if (f.bytesPerSector < 512 || f.bytesPerSector > 4096 || !std::has_single_bit(f.bytesPerSector)) {
    return Damaged("bytes per sector " + std::to_string(f.bytesPerSector));
  }
  if (!std::has_single_bit(f.sectorsPerCluster) || f.sectorsPerCluster > 128) {
    return Damaged("sectors per cluster " + std::to_string(f.sectorsPerCluster));
  }
  if (f.reservedSectors == 0) return Damaged("no reserved sectors");
  if (f.fatCount == 0) return Damaged("no FAT");
  if (f.fatSectors == 0) return Damaged("a FAT of no sectors");
  if (f.totalSectors == 0) return Damaged("a volume of no sectors");
  return std::nullopt;
}

// The cluster count alone decides the width: 4084 clusters make FAT12, 4085 make FAT16 and 65525
// make FAT32.
int FatBitsFor(uint32_t clusterCount) {
  if (clusterCount < 4085) return 12;
  return clusterCount < 65525 ? 16 : 32;
}

}  // namespace

BootSectorReading ReadBootSector(const uint8_t* sector, int64_t volumeLength) {
  if (!JumpsToBootCode(sector)) return {std::nullopt, Damaged("no jump to its boot code")};
  const BootFields f = FieldsOf(sector);
  if (auto problem = FieldProblem(f)) return {std::nullopt, *problem};
  const int64_t bps = f.bytesPerSector;
  // The fixed root's size is rounded up to whole sectors. For example, 512 entries of 32 bytes at
  // 512 bytes per sector take 32 sectors.
  const int64_t rootSectors = (int64_t{f.rootEntries} * fat_dir::Size + bps - 1) / bps;
  const int64_t metaSectors = int64_t{f.reservedSectors} + int64_t{f.fatCount} * f.fatSectors + rootSectors;
  if (int64_t{f.totalSectors} * bps > volumeLength) return {std::nullopt, Damaged("a size beyond the volume's end")};
  if (metaSectors >= f.totalSectors) return {std::nullopt, Damaged("no room for any cluster")};
  // Take 20480 sectors, 1 reserved, 2 FATs of 20 sectors and a 32-sector root. Metadata takes 73
  // sectors, and (20480 - 73) / 4 sectors per cluster gives 5101 clusters, so the volume is FAT16.
  const uint32_t clusterCount = static_cast<uint32_t>((f.totalSectors - metaSectors) / f.sectorsPerCluster);
  FatLayout layout;
  layout.fatBits = FatBitsFor(clusterCount);
  // FAT32 must have no fixed root entries, and FAT12/16 must have some.
  if ((layout.fatBits == 32) != (f.rootEntries == 0)) return {std::nullopt, Damaged("a root folder of the wrong kind")};
  // The FAT needs entries for clusters 0 and 1 as well. In the example, 20 sectors hold 20 × 512 ×
  // 8 / 16 = 5120 entries, which is at least 5103.
  if (int64_t{f.fatSectors} * bps * 8 / layout.fatBits < int64_t{clusterCount} + 2) {
    return {std::nullopt, Damaged("a FAT too small for its clusters")};
  }
  layout.bytesPerSector = f.bytesPerSector;
  layout.clusterBytes = f.bytesPerSector * f.sectorsPerCluster;
  layout.clusterCount = clusterCount;
  layout.fatOffset = int64_t{f.reservedSectors} * bps;
  layout.rootOffset = layout.fatOffset + int64_t{f.fatCount} * f.fatSectors * bps;
  layout.rootEntries = f.rootEntries;
  layout.rootCluster = f.rootCluster;
  layout.dataOffset = metaSectors * bps;
  return {layout, ""};
}

bool NamesFatFileSystem(const uint8_t* sector) {
  const std::string_view type = Get(sector, fat_boot::FileSystemType);
  return JumpsToBootCode(sector) && (type.starts_with("FAT1") || type.starts_with("FAT ") ||
                                     Get(sector, fat_boot::FileSystemType32).starts_with("FAT32"));
}

}  // namespace qor::image
