#pragma once
// A sparse VMDK extent: grains found through the grain directory and its
// tables; grains not allocated, and zero grains, read as zeros and take no
// write. Written only in place, in a grain that is allocated.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "disk_image/blocked_disk.h"
#include "disk_image/container_read.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

// The header's places and sizes, checked to be sound and to lie inside the file.
struct VmdkSparseHeader {
  int64_t capacity = 0;  // bytes
  int64_t grainBytes = 0;
  int64_t descriptorOffset = 0;  // bytes; 0 when there is none
  int64_t descriptorBytes = 0;
  int64_t entriesPerTable = 0;
  int64_t directoryOffset = 0;
  int64_t redundantOffset = 0;  // 0 when there is none
  int64_t directoryEntries = 0;
  bool tracked = false;  // version 3: its changes are tracked, so it is only read
};

bool IsVmdkSparse(const uint8_t* head);

// A VMDK whose grains are compressed, as a streamed one's are.
KindRefused CompressedVmdk();

// The sparse header of `bytes`; a streamed or compressed extent is a kind
// not read.
std::variant<VmdkSparseHeader, KindRefused> ReadVmdkSparseHeader(ImageBytes& bytes);

// The descriptor embedded in a sparse extent, up to its first NUL; none when
// the header gives it no room.
std::optional<std::string> EmbeddedDescriptor(ImageBytes& bytes, const VmdkSparseHeader& header);

class VmdkSparse : public BlockedDisk {
 public:
  // The extent's first `size` bytes are the disk's (no more than its capacity).
  VmdkSparse(ImageBytes& bytes, int64_t size, VmdkSparseHeader header)
      : BlockedDisk(bytes, size, header.grainBytes), header_(header) {}

 private:
  Place PlaceOf(int64_t grain) override;
  // Refuses a grain that lies over the header, the descriptor, a directory,
  // a grain table or another grain, and one whose table another directory
  // entry gives as well.
  void CheckAlone(int64_t grain, int64_t imageOffset) override;
  const char* NotStored() const override {
    return "the image has no room allocated there (a VMDK grain that is not allocated)";
  }
  // Where the table of `grain` lies; 0 when it has none.
  int64_t TableOf(int64_t grain);

  VmdkSparseHeader header_;
};

}  // namespace qor::image
