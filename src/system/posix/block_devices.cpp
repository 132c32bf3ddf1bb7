/*
 * Answers what the header asks of an opened disk device through Linux block-device ioctls, where
 * <linux/fs.h> defines BLKGETSIZE64; elsewhere each answer is a fixed fallback, and
 * BlockDevicesOpened says false so devices are not opened as images.
 */
#include "system/posix/block_devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>

#include "system/posix/mounts.h"

namespace qor {
namespace {

// The reason given when no mount accounts for the busy device.
constexpr const char* InUse = "is in use by another program";
constexpr std::size_t DefaultSectorSize = 512;

}  // namespace

#if defined(BLKGETSIZE64)

bool BlockDevicesOpened() { return true; }

int ExclusiveDeviceOpen() { return O_EXCL; }

bool DeviceSize(int fd, int64_t& size) {
  uint64_t bytes = 0;
  // BLKGETSIZE64 reports an unsigned byte count, copied into the signed size.
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return false;
  size = static_cast<int64_t>(bytes);
  return true;
}

bool PassCache(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

std::size_t SectorSize(int fd) {
  int size = 0;
  // A failed ioctl or a size of zero or less falls back to 512 bytes.
  return ::ioctl(fd, BLKSSZGET, &size) == 0 && size > 0 ? static_cast<std::size_t>(size) : DefaultSectorSize;
}

bool DeviceReadOnly(int fd) {
  int readOnly = 0;
  return ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

std::string WhyDeviceBusy(dev_t device) {
  // Filled as a block device's stat, so WhyMounted can look the device number up among the mounts;
  // an empty answer means another program holds it.
  struct stat st {};
  st.st_mode = S_IFBLK;
  st.st_rdev = device;
  std::string why = WhyMounted(st);
  return why.empty() ? InUse : why;
}

#else

bool BlockDevicesOpened() { return false; }
int ExclusiveDeviceOpen() { return 0; }
bool DeviceSize(int, int64_t&) {
  // Set because the header promises errno whenever this returns false.
  errno = ENOTSUP;
  return false;
}
bool PassCache(int) { return true; }
std::size_t SectorSize(int) { return DefaultSectorSize; }
bool DeviceReadOnly(int) { return false; }
std::string WhyDeviceBusy(dev_t) { return InUse; }

#endif

}  // namespace qor
