#pragma once
// The host file holding the image, reached only inside its bounds: every
// read and write names its offset and moves exactly its count, or stops the
// walk with a reason.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/file_services.h"
#include "files/write_batch.h"

namespace qor::image {

class ImageBytes {
 public:
  // `host` is open on the image, which is `size` bytes long. While `batch`
  // holds writes, the writes go to it, and reads see them.
  ImageBytes(FileServices& host, int64_t size, WriteBatch* batch = nullptr) : host_(host), size_(size), batch_(batch) {}

  int64_t Size() const { return size_; }
  bool Holds(int64_t offset, int64_t count) const { return offset >= 0 && count >= 0 && offset <= size_ - count; }
  void Read(int64_t offset, uint8_t* data, std::size_t count);
  std::vector<uint8_t> Read(int64_t offset, std::size_t count);
  void Write(int64_t offset, const uint8_t* data, std::size_t count);
  // A write that may reach past the end (with a gap before it, which the
  // file holds as zeros): the file grows to hold it. For a format that adds
  // to its file.
  void WriteGrowing(int64_t offset, const uint8_t* data, std::size_t count);

 private:
  void Within(int64_t offset, std::size_t count) const;

  bool Holding() const { return batch_ && batch_->Holding(); }

  FileServices& host_;
  int64_t size_;
  WriteBatch* batch_;
};

}  // namespace qor::image
