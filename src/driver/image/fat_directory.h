#pragma once
// The entries of one FAT folder: the fixed root of FAT12/16, or a folder
// held in a cluster chain. Bounded: a folder longer than DOS allows never
// ends, and a chain that loops is refused.
#include <cstdint>
#include <functional>
#include <string>

#include "driver/image/fat_volume.h"

namespace qor::image {

inline constexpr uint8_t ReadOnlyAttribute = 0x01;
inline constexpr uint8_t DirectoryAttribute = 0x10;
inline constexpr uint8_t ArchiveAttribute = 0x20;
inline constexpr int64_t EntrySize = 32;

struct DirEntry {
  std::string shortName;  // "QOR.EXE", as stored (OEM bytes), without padding
  std::string longName;   // UTF-8, from VFAT entries whose checksum matches; empty without
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  int64_t diskOffset = 0;  // where the 32-byte entry lies on the disk

  bool IsFolder() const { return (attributes & DirectoryAttribute) != 0; }
  bool IsDotEntry() const { return shortName == "." || shortName == ".."; }
};

// A folder: cluster 0 for the fixed root of FAT12/16.
struct FolderPlace {
  uint32_t firstCluster = 0;
  std::string path;  // for messages: "C:\COMM"
};

FolderPlace RootFolder(const FatVolume& volume);

// Calls `visit` with each file and folder entry (no deleted entries, no
// volume label) until it returns false or the folder ends.
void ForEachEntry(FatVolume& volume, const FolderPlace& folder, const std::function<bool(const DirEntry&)>& visit);

}  // namespace qor::image
