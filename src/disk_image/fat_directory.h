#pragma once
// The entries of one FAT folder: the fixed root of FAT12/16, or a folder
// held in a cluster chain. Bounded: a folder longer than DOS allows never
// ends, and a chain that loops is refused.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "disk_image/fat_layout.h"
#include "disk_image/fat_volume.h"

namespace qor::image {

struct DirEntry {
  std::string shortName;  // "QOR.EXE", as stored (OEM bytes), without padding
  std::string longName;   // UTF-8, from VFAT entries whose checksum matches; empty without
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  int64_t diskOffset = 0;  // where the 32-byte entry lies on the disk
  int64_t slot = 0;        // its place among the folder's 32-byte entries, from 0

  bool IsFolder() const { return (attributes & fat_dir::Directory) != 0; }
  bool IsDotEntry() const { return shortName == "." || shortName == ".."; }
};

// A folder: cluster 0 for the fixed root of FAT12/16.
struct FolderPlace {
  uint32_t firstCluster = 0;
  std::string path;  // "C:\COMM", or the drive alone for the root

  // For messages: "C:\COMM", or "C:\" for the root.
  std::string Shown() const { return path.size() == 2 ? path + "\\" : path; }
};

FolderPlace RootFolder(const FatVolume& volume);

class WalkBounds;

// Calls `visit` with each file and folder entry (no deleted entries, no
// volume label) until it returns false or the folder ends. A walk through
// many folders passes its `bounds`, which count what the folder reads.
void ForEachEntry(FatVolume& volume, const FolderPlace& folder, const std::function<bool(const DirEntry&)>& visit,
                  WalkBounds* bounds = nullptr);

// A folder's bytes as they lie on the disk, read in few reads over the
// clusters that follow one another, up to the sector that holds its end mark.
struct FolderBytes {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<int64_t, int64_t>> runs;  // the disk offset and length of each stretch, in order

  bool operator==(const FolderBytes&) const = default;
};

// Refuses, naming the folder, a chain that is damaged or never ends.
FolderBytes ReadFolder(FatVolume& volume, const FolderPlace& folder);

// As ForEachEntry, over a folder's bytes read before.
void ForEachEntryRead(FatVolume& volume, const FolderBytes& folder, const std::function<bool(const DirEntry&)>& visit);

}  // namespace qor::image
