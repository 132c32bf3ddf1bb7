#include "system/posix/past_cache_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qor {
namespace {

// Memory a transfer past the cache may use: sectors are aligned to a page as
// well, which every device accepts.
constexpr std::size_t PageSize = 4096;
// A call moves at most this much, so that a large read needs no large buffer.
constexpr std::size_t MostAtOnce = 1u << 20;

struct FreeAligned {
  void operator()(uint8_t* memory) const { std::free(memory); }
};

// The whole sectors that hold `count` bytes at `offset`, no more than
// MostAtOnce of the caller's bytes, in a buffer aligned for the device.
class Sectors {
 public:
  Sectors(std::size_t count, int64_t offset, std::size_t sector)
      : start_(offset - offset % static_cast<int64_t>(sector)),
        skip_(static_cast<std::size_t>(offset - start_)),
        wanted_(std::min(count, MostAtOnce)),
        size_((skip_ + wanted_ + sector - 1) / sector * sector),
        memory_(static_cast<uint8_t*>(std::aligned_alloc(std::max(sector, PageSize), RoundedUp(size_, sector)))) {}

  bool Allocated() const { return memory_ != nullptr; }
  uint8_t* Buffer() const { return memory_.get(); }
  uint8_t* Caller() const { return memory_.get() + skip_; }
  std::size_t Size() const { return size_; }
  std::size_t Wanted() const { return wanted_; }
  off_t Start() const { return static_cast<off_t>(start_); }

  // The caller's bytes among the first `moved` bytes of the sectors.
  std::size_t CallersIn(ssize_t moved) const {
    std::size_t reached = static_cast<std::size_t>(moved);
    return reached <= skip_ ? 0 : std::min(reached - skip_, wanted_);
  }

 private:
  static std::size_t RoundedUp(std::size_t size, std::size_t sector) {
    std::size_t alignment = std::max(sector, PageSize);
    return (size + alignment - 1) / alignment * alignment;
  }

  int64_t start_;
  std::size_t skip_, wanted_, size_;
  std::unique_ptr<uint8_t, FreeAligned> memory_;
};

}  // namespace

ssize_t ReadPastCache(int fd, uint8_t* data, std::size_t count, int64_t offset, std::size_t sector) {
  Sectors sectors(count, offset, sector);
  if (!sectors.Allocated()) return errno = ENOMEM, -1;
  ssize_t read = ::pread(fd, sectors.Buffer(), sectors.Size(), sectors.Start());
  if (read < 0) return -1;
  std::size_t moved = sectors.CallersIn(read);
  std::memcpy(data, sectors.Caller(), moved);
  return static_cast<ssize_t>(moved);
}

ssize_t WritePastCache(int fd, const uint8_t* data, std::size_t count, int64_t offset, std::size_t sector) {
  Sectors sectors(count, offset, sector);
  if (!sectors.Allocated()) return errno = ENOMEM, -1;
  ssize_t read = ::pread(fd, sectors.Buffer(), sectors.Size(), sectors.Start());
  if (read <= 0) return read;
  std::memcpy(sectors.Caller(), data, sectors.Wanted());
  // Only the sectors the device has: past its end the write moves nothing.
  ssize_t written = ::pwrite(fd, sectors.Buffer(), static_cast<std::size_t>(read), sectors.Start());
  if (written < 0) return -1;
  return static_cast<ssize_t>(sectors.CallersIn(written));
}

}  // namespace qor
