#include "system/posix/block_devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "system/posix/retry_interrupted.h"
#include "text/printable_path.h"

namespace qor {
namespace {

constexpr const char* InUse = "is in use by another program";
constexpr std::size_t MountTableLimit = 4u << 20;
constexpr std::size_t DefaultSectorSize = 512;

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

std::optional<DeviceNumber> ParsedNumber(std::string_view text) {
  DeviceNumber number;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto part = [](std::string_view digits, unsigned& value) {
    if (digits.empty() || digits.size() > 9) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
  };
  if (!part(text.substr(0, colon), number.major) || !part(text.substr(colon + 1), number.minor)) return std::nullopt;
  return number;
}

// A mount table line: its device's number (the third field) and its source
// (the second field after the lone "-" that ends the optional ones).
struct Mount {
  DeviceNumber device;
  std::string_view source;
};

std::optional<Mount> ParsedMount(std::string_view line) {
  std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 3) return std::nullopt;
  std::optional<DeviceNumber> device = ParsedNumber(fields[2]);
  if (!device) return std::nullopt;
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 2 >= fields.size()) return std::nullopt;
  return Mount{*device, fields[dash + 2]};
}

#if defined(BLKGETSIZE64)

// The device's folder in sysfs, as a real path: a partition's lies in its disk's.
std::string SysfsFolder(DeviceNumber device) {
  const std::string link = "/sys/dev/block/" + std::to_string(device.major) + ":" + std::to_string(device.minor);
  char real[PATH_MAX];
  return ::realpath(link.c_str(), real) ? real : "";
}

bool PartitionOf(DeviceNumber part, DeviceNumber disk) {
  const std::string partFolder = SysfsFolder(part), diskFolder = SysfsFolder(disk);
  return !partFolder.empty() && !diskFolder.empty() && partFolder.substr(0, partFolder.rfind('/')) == diskFolder;
}

std::string MountTable() {
  std::string table;
  int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return table;
  char buffer[4096];
  while (table.size() < MountTableLimit) {
    ssize_t count = RetryInterrupted(OnInterrupt::Retry, [&] { return ::read(fd, buffer, sizeof buffer); });
    if (count <= 0) break;
    table.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return table;
}

#endif

}  // namespace

std::string BusyDeviceWords(std::string_view mountInfo, DeviceNumber device,
                            const std::function<bool(DeviceNumber)>& partitionOf) {
  for (std::size_t at = 0; at < mountInfo.size();) {
    std::size_t end = mountInfo.find('\n', at);
    if (end == std::string_view::npos) end = mountInfo.size();
    std::optional<Mount> mount = ParsedMount(mountInfo.substr(at, end - at));
    at = end + 1;
    if (!mount) continue;
    if (mount->device == device) return "is mounted; unmount it first";
    if (partitionOf(mount->device))
      return "its partition " + PrintablePath(mount->source) + " is mounted; unmount it first";
  }
  return InUse;
}

#if defined(BLKGETSIZE64)

bool BlockDevicesOpened() { return true; }

int ExclusiveDeviceOpen() { return O_EXCL; }

bool DeviceSize(int fd, int64_t& size) {
  uint64_t bytes = 0;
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
  return ::ioctl(fd, BLKSSZGET, &size) == 0 && size > 0 ? static_cast<std::size_t>(size) : DefaultSectorSize;
}

bool DeviceReadOnly(int fd) {
  int readOnly = 0;
  return ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
}

std::string WhyDeviceBusy(dev_t device) {
  const DeviceNumber disk{major(device), minor(device)};
  return BusyDeviceWords(MountTable(), disk, [&](DeviceNumber mounted) { return PartitionOf(mounted, disk); });
}

#else

bool BlockDevicesOpened() { return false; }
int ExclusiveDeviceOpen() { return 0; }
bool DeviceSize(int, int64_t&) {
  errno = ENOTSUP;
  return false;
}
bool PassCache(int) { return true; }
std::size_t SectorSize(int) { return DefaultSectorSize; }
bool DeviceReadOnly(int) { return false; }
std::string WhyDeviceBusy(dev_t) { return InUse; }

#endif

}  // namespace qor
