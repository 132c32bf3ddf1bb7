#pragma once
// A VDI, static or dynamic: the disk's blocks found through the block map;
// blocks the map marks free or zero read as zeros and take no write.
#include <cstdint>

#include "disk_image/blocked_disk.h"
#include "disk_image/container_read.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

// Whether the image's first bytes (at least a VDI header's) are a VDI's.
bool IsVdi(const uint8_t* head);

// The VDI in `bytes`, its header and map checked to lie inside the file;
// a snapshot (a differencing or undo image, or one with a parent) is
// refused as a kind not read.
ContainerRead ReadVdi(ImageBytes& bytes);

class VdiDisk : public BlockedDisk {
 public:
  struct Map {
    int64_t mapOffset = 0;
    int64_t dataOffset = 0;
    uint32_t blocks = 0;
    uint32_t blockSize = 0;
  };

  VdiDisk(ImageBytes& bytes, int64_t size, Map map) : BlockedDisk(bytes, size, map.blockSize), map_(map) {}

 private:
  Place PlaceOf(int64_t block) override;
  // Another entry of the map that gives the block's place refuses it.
  void CheckAlone(int64_t block, int64_t imageOffset) override;
  const char* NotStored() const override {
    return "the image has no room allocated there (a VDI block that is not allocated)";
  }
  uint32_t Entry(int64_t block);

  Map map_;
};

}  // namespace qor::image
