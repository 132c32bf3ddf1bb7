#pragma once
// A VMDK: a monolithic sparse file read as its one extent, or a descriptor
// whose extents, flat or sparse, lie beside it and hold the disk in turn.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk_image/container_read.h"
#include "disk_image/image_bytes.h"
#include "disk_image/linked_files.h"

namespace qor::image {

// Whether the image's first bytes are a VMDK's: a sparse extent's header or
// a descriptor's first line.
bool IsVmdk(const uint8_t* head);

// The VMDK whose descriptor or sparse extent `bytes` holds; its extents are
// opened through `linked`. Streamed and compressed images, seSparse ones
// and snapshots are kinds refused.
ContainerRead ReadVmdk(ImageBytes& bytes, LinkedFiles& linked);

// The disk as its descriptor's extents hold it, one after another.
class VmdkExtents : public DiskContainer {
 public:
  struct Extent {
    std::string file;
    int64_t start = 0;  // the disk's offset where the extent's share begins
    int64_t size = 0;
    bool writable = false;
    std::unique_ptr<DiskContainer> disk;
  };

  explicit VmdkExtents(std::vector<Extent> extents);

  int64_t Size() const override { return size_; }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override;
  void CheckWritable(int64_t offset, int64_t count) override;
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override;

 private:
  // Calls step(extent, offset in it, done, length) for each extent's share
  // of [offset, offset + count).
  template <typename Step>
  void ForEachExtent(int64_t offset, int64_t count, Step step);

  std::vector<Extent> extents_;
  int64_t size_ = 0;
};

}  // namespace qor::image
