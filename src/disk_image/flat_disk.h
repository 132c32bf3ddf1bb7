#pragma once
// A disk stored byte for byte in one stretch of a file: a raw image, a fixed
// VHD before its footer, a flat extent.
#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

class FlatDisk : public DiskContainer {
 public:
  // The disk is the `size` bytes of `bytes` from `start` on.
  FlatDisk(ImageBytes& bytes, int64_t start, int64_t size) : bytes_(bytes), start_(start), size_(size) {}

  int64_t Size() const override { return size_; }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override { bytes_.Read(start_ + offset, data, count); }
  void CheckWritable(int64_t, int64_t) override {}
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override {
    bytes_.Write(start_ + offset, data, count);
  }

 private:
  ImageBytes& bytes_;
  int64_t start_;
  int64_t size_;
};

}  // namespace qor::image
