#include "disk_image/image_bytes.h"

#include <string>

#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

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
  if (!host_.Seek(offset) || !host_.Read(data, count))
    HostFailed(host_, "reading the image failed", FailureKind::Unreadable);
}

std::vector<uint8_t> ImageBytes::Read(int64_t offset, std::size_t count) {
  std::vector<uint8_t> data(count);
  Read(offset, data.data(), count);
  return data;
}

void ImageBytes::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  Within(offset, count);
  if (!host_.Seek(offset) || !host_.Write(data, count)) HostFailed(host_, "writing the image failed", std::nullopt);
}

}  // namespace qor::image
