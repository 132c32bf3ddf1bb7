/*
 * Reads a FAT volume's boot sector, turns volume offsets into disk offsets checked against the
 * volume's length, and reads FAT entries through a cache of one FAT sector. ChainWalker follows a
 * cluster chain entry by entry and refuses one that leaves the FAT, meets a free cluster or loops.
 */
#include "disk_image/fat_volume.h"

#include <utility>

#include "disk_image/byte_order.h"
#include "disk_image/image_fault.h"

namespace qor::image {

FatVolume::FatVolume(VirtualDisk& disk, VolumePlace place) : disk_(disk), place_(std::move(place)) {
  // Checked first so that a short volume is refused with this message before its boot sector is
  // read.
  if (place_.length < boot_record::Size) Refuse("drive " + place_.drive + " is too small for a volume");
  uint8_t boot[boot_record::Size];
  disk_.Read(DiskOffset(0, boot_record::Size), boot, sizeof boot);
  BootSectorReading reading = ReadBootSector(boot, place_.length);
  if (!reading.layout) Refuse("drive " + place_.drive + " " + reading.problem);
  layout_ = *reading.layout;
  sector_.resize(layout_.bytesPerSector);
}

int64_t FatVolume::DiskOffset(int64_t volumeOffset, int64_t count) const {
  // Written as a subtraction from the length, so that offset plus count cannot overflow.
  if (volumeOffset < 0 || count < 0 || volumeOffset > place_.length - count) {
    Refuse("drive " + place_.drive + " has tables that point past the volume's end");
  }
  return place_.offset + volumeOffset;
}

int64_t FatVolume::ClusterOffset(uint32_t cluster) const {
  // Data clusters are numbered from 2: with 2048-byte clusters, cluster 5 starts 6144 bytes after
  // dataOffset.
  return layout_.dataOffset + int64_t{cluster - 2} * layout_.clusterBytes;
}

uint8_t FatVolume::FatByte(int64_t offsetInFat) {
  const int64_t sector = offsetInFat / layout_.bytesPerSector;
  if (sector != cachedSector_) {
    const int64_t at = layout_.fatOffset + sector * layout_.bytesPerSector;
    // Cleared before the read, so that a read that throws leaves no sector marked as cached over a
    // half-filled buffer.
    cachedSector_ = -1;
    disk_.Read(DiskOffset(at, layout_.bytesPerSector), sector_.data(), sector_.size());
    cachedSector_ = sector;
  }
  return sector_[static_cast<std::size_t>(offsetInFat % layout_.bytesPerSector)];
}

uint32_t FatVolume::Entry(uint32_t cluster) {
  switch (layout_.fatBits) {
    case 12: {
      // Each FAT12 entry takes a byte and a half: cluster 3 starts at byte 4 and, being odd, is
      // the pair's upper 12 bits.
      const int64_t at = int64_t{cluster} + cluster / 2;
      const uint32_t pair = FatByte(at) | uint32_t{FatByte(at + 1)} << 8;
      return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    case 16: return FatByte(int64_t{cluster} * 2) | uint32_t{FatByte(int64_t{cluster} * 2 + 1)} << 8;
    default: {
      const uint8_t b[4] = {FatByte(int64_t{cluster} * 4), FatByte(int64_t{cluster} * 4 + 1),
                            FatByte(int64_t{cluster} * 4 + 2), FatByte(int64_t{cluster} * 4 + 3)};
      // The top 4 bits of a FAT32 entry are not part of the cluster number.
      return Le32(b) & 0x0FFFFFFF;
    }
  }
}

bool FatVolume::EndsChain(uint32_t entry) const {
  switch (layout_.fatBits) {
    case 12: return entry >= 0xFF8;
    case 16: return entry >= 0xFFF8;
    default: return entry >= 0x0FFFFFF8;
  }
}

ChainWalker::ChainWalker(FatVolume& volume, uint32_t first, std::string place)
    : volume_(volume), place_(std::move(place)), cluster_(first) {
  if (!volume_.IsCluster(first)) Damaged("it points outside the FAT");
  jumpTargets_.insert(first);
}

void ChainWalker::Damaged(const std::string& how) const {
  Refuse(place_ + ": its cluster chain is damaged (" + how + ")");
}

bool ChainWalker::Advance() {
  const uint32_t next = volume_.Entry(cluster_);
  if (volume_.EndsChain(next)) return false;
  if (next == 0) Damaged("it runs into a free cluster");
  if (!volume_.IsCluster(next)) Damaged("it points outside the FAT");
  const bool jump = next != cluster_ + 1;
  // No chain holds more clusters than the volume has. A loop has to jump back, so recording only
  // the clusters reached by a jump is enough to catch it.
  if (++steps_ >= volume_.Layout().clusterCount || (jump && !jumpTargets_.insert(next).second)) Damaged("it loops");
  cluster_ = next;
  return true;
}

}  // namespace qor::image
