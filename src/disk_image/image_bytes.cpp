#include "disk_image/image_bytes.h"

#include <algorithm>
#include <string>

#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

// Far past any disk a format here describes (2^42 bytes at most), short of
// any offset's limit.
constexpr int64_t MostBytes = int64_t{1} << 50;

// The host's words and kind; a read that failed left the image unreadable,
// while a write's failure is the save's to tell.
[[noreturn]] void HostFailed(const FileServices& host, const char* fallback, std::optional<FailureKind> kind) {
  std::string why = host.LastError();
  Refuse(why.empty() ? fallback : why, host.LastFailureKind() ? host.LastFailureKind() : kind);
}

}  // namespace

void ImageBytes::Within(int64_t offset, std::size_t count) const {
  if (!Holds(offset, static_cast<int64_t>(count))) Refuse("it ends before the data its tables point to");
}

void ImageBytes::Read(int64_t offset, uint8_t* data, std::size_t count) {
  Within(offset, count);
  const bool read =
      Holding() ? batch_->Read(host_, offset, data, count) : host_.Seek(offset) && host_.Read(data, count);
  if (!read) HostFailed(host_, "reading the image failed", FailureKind::Unreadable);
}

std::vector<uint8_t> ImageBytes::Read(int64_t offset, std::size_t count) {
  std::vector<uint8_t> data(count);
  Read(offset, data.data(), count);
  return data;
}

void ImageBytes::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  Within(offset, count);
  if (Holding()) return batch_->Stage(host_, offset, data, count);
  if (!host_.Seek(offset) || !host_.Write(data, count)) HostFailed(host_, "writing the image failed", std::nullopt);
}

void ImageBytes::WriteGrowing(int64_t offset, const uint8_t* data, std::size_t count) {
  if (offset < 0 || offset > MostBytes || count > static_cast<uint64_t>(MostBytes - offset)) {
    Refuse("it would grow past what an image may hold");
  }
  if (Holding()) {
    batch_->Stage(host_, offset, data, count);
  } else if (!host_.Seek(offset) || !host_.Write(data, count))
    HostFailed(host_, "writing the image failed", std::nullopt);
  size_ = std::max(size_, offset + static_cast<int64_t>(count));
}

}  // namespace qor::image
