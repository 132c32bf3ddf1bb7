#pragma once
// A disk cut into blocks of one size, each stored whole in one place of the
// image or nowhere (reading as zeros): the shape of a VDI's blocks and of a
// sparse VMDK's grains. A write goes only into a stored block, in place.
#include <cstdint>
#include <set>

#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

class BlockedDisk : public DiskContainer {
 public:
  BlockedDisk(ImageBytes& bytes, int64_t size, int64_t blockSize) : bytes_(bytes), size_(size), blockSize_(blockSize) {}

  int64_t Size() const override { return size_; }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override;
  void CheckWritable(int64_t offset, int64_t count) override;
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override;

 protected:
  struct Place {
    bool stored = false;
    int64_t imageOffset = 0;  // where the block starts, checked to lie inside the image
  };

  // Where `block` lies; refuses a place outside the image.
  virtual Place PlaceOf(int64_t block) = 0;
  // Refuses a write into the stored `block` when its place is not its own:
  // when another block, or the format's own tables, lie there too.
  virtual void CheckAlone(int64_t block, int64_t imageOffset) = 0;
  // The refusal's words for a block that is not stored.
  virtual const char* NotStored() const = 0;

  ImageBytes& bytes_;

 private:
  // Calls step(place, offset in the block, done, length) for each block's
  // share of [offset, offset + count).
  template <typename Step>
  void ForEachBlock(int64_t offset, int64_t count, Step step);

  int64_t size_;
  int64_t blockSize_;
  std::set<int64_t> blocksAlone_;  // blocks already found to have their place to themselves
};

}  // namespace qor::image
