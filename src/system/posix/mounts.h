#pragma once
// The mounts that use a file's bytes: a file system mounted on the device
// itself, on a partition of it or on its disk, or on a loop device over the
// file, whether the kernel mounted it (the mount names the device by number)
// or a program in user space did (its source names the device or the file).
// An exclusive open of a device sees only the first kind; none sees a mount
// of a loop device over an image file.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
  bool operator==(const DeviceNumber&) const = default;
};

// What a path names, as far as a mount may use it: a disk device by its
// number, any other file by its file system's and its own.
struct FileKey {
  bool isDevice = false;
  DeviceNumber device;                 // a disk device's
  uint64_t fileSystem = 0, inode = 0;  // any other file's
  bool operator==(const FileKey&) const = default;
};

// A loop device that reads the opened file's bytes: one attached to the
// file, or, where the file is itself a loop device, another over the same
// file.
struct LoopOver {
  std::string name;  // "/dev/loop3"
  DeviceNumber number;
  bool attachedToIt = true;  // else it shares the file the opened loop device reads
};

// What the system tells beyond the mount table, asked only as needed.
struct MountLookups {
  // A mount's source path: what it names, or nothing.
  std::function<std::optional<FileKey>(const std::string& path)> keyOf;
  // Whether the first device is a partition of the second, a disk.
  std::function<bool(DeviceNumber, DeviceNumber)> partitionOf;
};

// Why the file `self` may not be changed while the mount table's lines (as
// /proc/self/mountinfo gives them) stand: the words, naming the mount point
// ("is mounted on /media/card; unmount it first"), or "" when no mount uses
// its bytes.
std::string WhyMounted(std::string_view mountInfo, const FileKey& self, const std::vector<LoopOver>& loops,
                       const MountLookups& lookups);

// The same for the file `st` describes, from this system's mount table,
// devices and loop devices; "" where the system does not tell.
std::string WhyMounted(const struct stat& st);

}  // namespace qor
