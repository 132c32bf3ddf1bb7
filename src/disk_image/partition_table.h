#pragma once
// The FAT volumes of a disk and the drives DOS gives them: C: for the first
// primary FAT partition, then the logical drives of the extended partition
// in chain order, then the other primary FAT partitions; A: for a volume
// with no partition table.
#include <vector>

#include "disk_image/fat_volume.h"
#include "disk_image/virtual_disk.h"

namespace qor::image {

enum class DiskLayout {
  Partitionless,  // a FAT boot sector at the start: a floppy or a superfloppy
  Mbr,
  Gpt,      // a protective MBR in front of a GPT
  Unknown,  // neither
};

DiskLayout LayoutOf(VirtualDisk& disk);

// Refuses a partition table whose entries overlap, lie past the disk's end
// or chain in a loop.
std::vector<VolumePlace> FatVolumesOf(VirtualDisk& disk);

}  // namespace qor::image
