#pragma once
// One file of a FAT volume: found by its path, and its bytes mapped to the
// disk through its cluster chain.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk_image/fat_directory.h"
#include "disk_image/fat_volume.h"

namespace qor::image {

struct FoundFile {
  std::string path;  // "C:\COMM\QOR.EXE", as the user named it
  DirEntry entry;
  FolderPlace folder;     // the folder that holds the entry
  std::string shortPath;  // the drive and the 8.3 names that reach it, as a search lists it
};

// Follows `names` from the volume's root; refuses, naming the place, a name
// that is missing, of the wrong kind, or that names two entries of a folder
// alike.
FoundFile FindFile(FatVolume& volume, const std::vector<std::string>& names);

// Consecutive bytes of the file that lie together on the disk.
struct Extent {
  int64_t fileOffset = 0;
  int64_t diskOffset = 0;
  int64_t length = 0;
};

class FileMap {
 public:
  // Follows the file's chain as far as its size needs; refuses a chain that
  // loops, leaves the FAT or ends sooner.
  FileMap(FatVolume& volume, const FoundFile& file);

  int64_t Size() const { return size_; }
  // The file's clusters in chain order, as far as its size reaches.
  const std::vector<uint32_t>& Clusters() const { return clusters_; }
  // The disk's places for the file's bytes [offset, offset + count), in
  // order, each with its distance from `offset`; the range must lie inside.
  void ForEachPiece(int64_t offset, int64_t count,
                    const std::function<void(int64_t diskOffset, int64_t done, int64_t length)>& piece) const;

 private:
  void Add(FatVolume& volume, uint32_t cluster, int64_t fileOffset);

  std::vector<Extent> extents_;
  std::vector<uint32_t> clusters_;
  int64_t size_ = 0;
};

}  // namespace qor::image
