#pragma once
// One FAT volume of the disk: its layout, its FAT read one sector at a time
// as chains need it, and its clusters' places on the disk.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "disk_image/fat_boot_sector.h"
#include "disk_image/virtual_disk.h"

namespace qor::image {

// Where a volume lies on the disk and the drive DOS would give it.
struct VolumePlace {
  std::string drive;  // "C:"
  int64_t offset = 0;
  int64_t length = 0;
};

class FatVolume {
 public:
  // Reads and checks the boot sector; refuses, naming the drive, a volume
  // it cannot read.
  FatVolume(VirtualDisk& disk, VolumePlace place);

  const std::string& Drive() const { return place_.drive; }
  const FatLayout& Layout() const { return layout_; }
  VirtualDisk& Disk() { return disk_; }
  // The disk offset of a byte of the volume, checked to lie inside it.
  int64_t DiskOffset(int64_t volumeOffset, int64_t count) const;
  int64_t ClusterOffset(uint32_t cluster) const;
  bool IsCluster(uint32_t value) const { return value >= 2 && value - 2 < layout_.clusterCount; }
  // The FAT's entry for `cluster`.
  uint32_t Entry(uint32_t cluster);
  bool EndsChain(uint32_t entry) const;

 private:
  uint8_t FatByte(int64_t offsetInFat);

  VirtualDisk& disk_;
  VolumePlace place_;
  FatLayout layout_;
  int64_t cachedSector_ = -1;
  std::vector<uint8_t> sector_;
};

// Follows one cluster chain, refusing, with `place` (the file's or folder's
// DOS path) named, a chain that loops or points outside the FAT.
class ChainWalker {
 public:
  ChainWalker(FatVolume& volume, uint32_t first, std::string place);
  uint32_t Cluster() const { return cluster_; }
  // To the next cluster; false at the chain's end.
  bool Advance();
  [[noreturn]] void Damaged(const std::string& how) const;

 private:
  FatVolume& volume_;
  std::string place_;
  uint32_t cluster_;
  uint64_t steps_ = 0;
  // A loop must jump back somewhere, so the second arrival at one place
  // jumped to shows it within one turn of the loop.
  std::set<uint32_t> jumpTargets_;
};

}  // namespace qor::image
