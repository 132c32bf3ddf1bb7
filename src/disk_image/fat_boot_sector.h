#pragma once
// A FAT volume's layout as its boot sector gives it, checked against the
// room the volume has.
#include <cstdint>
#include <optional>
#include <string>

#include "disk_image/boot_record.h"

namespace qor::image {

struct FatLayout {
  int fatBits = 0;  // 12, 16 or 32, by the count of clusters
  uint32_t bytesPerSector = 0;
  uint32_t clusterBytes = 0;
  uint32_t clusterCount = 0;  // clusters 2 .. clusterCount + 1 exist
  int64_t fatOffset = 0;      // the first FAT, from the volume's start
  int64_t rootOffset = 0;     // FAT12/16: the fixed root folder
  uint32_t rootEntries = 0;   // FAT12/16
  uint32_t rootCluster = 0;   // FAT32
  int64_t dataOffset = 0;     // cluster 2
};

// The layout of the boot sector at a volume's start (boot_record::Size bytes),
// or why it has none: zero or absurd sizes, or sizes beyond `volumeLength`.
struct BootSectorReading {
  std::optional<FatLayout> layout;
  std::string problem;
};
BootSectorReading ReadBootSector(const uint8_t* sector, int64_t volumeLength);

// Whether a sector that is no valid boot sector still says it is one of a
// FAT volume: a damaged volume rather than another kind of disk.
bool NamesFatFileSystem(const uint8_t* sector);

}  // namespace qor::image
