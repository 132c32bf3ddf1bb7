/*
 * Finds the mount that keeps a file's bytes from being changed, from mount table text and a few
 * system lookups. WhyMounted splits the text into lines, parses each into a Mount, wraps it in a
 * MountUse that resolves its source through the lookups, and asks Directly and then ThroughLoop
 * for each given loop device, returning the first sentence found. On Linux the stat overload keys
 * the file, reads /proc/self/mountinfo, lists attached loop devices from /sys/block, and passes
 * stat and sysfs checks as the lookups; elsewhere it gives "".
 */
#include "system/posix/mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#include <climits>
#include <cstdlib>

#include "system/posix/retry_interrupted.h"
#include "text/printable_path.h"

namespace qor {
namespace {

// Reading stops once the text reaches this size, so table lines beyond it are never looked at.
constexpr std::size_t MountTableLimit = 4u << 20;
constexpr const char* UnmountFirst = "; unmount it first";

// Splits on single spaces and drops empty pieces, so "a  b" gives "a" and "b"; a tab is not a
// separator.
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
  // One to nine decimal digits keep the value below 10^9, so it cannot wrap a 32-bit unsigned;
  // "8:1" gives 8 and 1, while "8:", ":1" and "8:x" all fail.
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

// The table escapes a space, a tab, a line end and a backslash in a name as
// three octal digits after a backslash.
std::string Unescaped(std::string_view field) {
  std::string name;
  for (std::size_t at = 0; at < field.size(); ++at) {
    auto octal = [&](std::size_t i) { return at + i < field.size() && field[at + i] >= '0' && field[at + i] <= '7'; };
    if (field[at] == '\\' && octal(1) && octal(2) && octal(3)) {
      // "\040" gives 0*64 + 4*8 + 0 = 32; a backslash not followed by three octal digits is copied
      // as it stands.
      name += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
      at += 3;
    } else {
      name += field[at];
    }
  }
  return name;
}

// A mount table line: its device's number (the third field), its mount
// point (the fifth) and its source (the second after the lone "-" that ends
// the optional fields).
struct Mount {
  DeviceNumber device;
  std::string point;
  std::string source;
};

std::optional<Mount> ParsedMount(std::string_view line) {
  std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 5) return std::nullopt;
  std::optional<DeviceNumber> device = ParsedNumber(fields[2]);
  if (!device) return std::nullopt;
  // The first six fields are fixed, so the optional fields, and the "-" after them, begin at index
  // 6; the field right after the "-" is the file system type.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // A line with no "-", or with too few fields after it, is skipped rather than guessed at.
  if (dash + 2 >= fields.size()) return std::nullopt;
  return Mount{*device, Unescaped(fields[4]), Unescaped(fields[dash + 2])};
}

// One mount, and the devices it uses: the one it names by number, and the one
// its source names, where that is a device.
class MountUse {
 public:
  MountUse(const Mount& mount, const MountLookups& lookups) : mount_(mount), lookups_(lookups) {
    // Only a source that starts with '/' is looked up; one that is not a path, or one stat cannot
    // reach, leaves sourceKnown_ false, so neither Names nor the source half of Any can match.
    std::optional<FileKey> key = mount.source.starts_with('/') ? lookups.keyOf(mount.source) : std::nullopt;
    sourceKnown_ = key.has_value();
    if (key) source_ = *key;
  }

  bool Names(const FileKey& file) const { return sourceKnown_ && source_ == file; }
  bool Uses(DeviceNumber device) const {
    return Any([&](DeviceNumber used) { return used == device; });
  }
  // UsesPartitionOf asks whether a device the mount uses is a partition of `disk`; UsesDiskOf asks
  // the reverse, whether `partition` lies on a device it uses.
  bool UsesPartitionOf(DeviceNumber disk) const {
    return Any([&](DeviceNumber used) { return lookups_.partitionOf(used, disk); });
  }
  bool UsesDiskOf(DeviceNumber partition) const {
    return Any([&](DeviceNumber used) { return lookups_.partitionOf(partition, used); });
  }

  std::string Source() const { return PrintablePath(mount_.source); }
  std::string On() const { return "mounted on " + PrintablePath(mount_.point) + UnmountFirst; }

 private:
  template <typename Test>
  bool Any(Test test) const {
    // The source's number counts only when the source is a block device; a mounted image file is
    // reached through a loop device instead.
    return test(mount_.device) || (sourceKnown_ && source_.isDevice && test(source_.device));
  }

  // These are references: a MountUse must not outlive the Mount and lookups it was built from,
  // which WhyMounted keeps within a single loop pass.
  const Mount& mount_;
  const MountLookups& lookups_;
  bool sourceKnown_ = false;  // its source names a file, this one
  FileKey source_;
};

// How `use` reaches the bytes of a loop device over the file: "" for none.
std::string ThroughLoop(const MountUse& use, const LoopOver& loop) {
  const std::string named =
      (loop.attachedToIt ? "is attached to " : "shares its file with ") + PrintablePath(loop.name);
  // An exact match on the loop device is tried before a partition of it.
  if (use.Uses(loop.number)) return named + ", which is " + use.On();
  if (use.UsesPartitionOf(loop.number)) return named + ", whose partition " + use.Source() + " is " + use.On();
  return "";
}

// How `use` reaches the bytes of the file itself: "" for none.
std::string Directly(const MountUse& use, const FileKey& self) {
  // A regular file matches only by name, meaning the same file system and inode; a device is tried
  // as itself first, then as a disk holding a used partition, then as a partition of a used disk.
  if (use.Names(self) || (self.isDevice && use.Uses(self.device))) return "is " + use.On();
  if (!self.isDevice) return "";
  if (use.UsesPartitionOf(self.device)) return "its partition " + use.Source() + " is " + use.On();
  if (use.UsesDiskOf(self.device)) return "its disk " + use.Source() + " is " + use.On();
  return "";
}

}  // namespace

std::string WhyMounted(std::string_view mountInfo, const FileKey& self, const std::vector<LoopOver>& loops,
                       const MountLookups& lookups) {
  for (std::size_t at = 0; at < mountInfo.size();) {
    std::size_t end = mountInfo.find('\n', at);
    if (end == std::string_view::npos) end = mountInfo.size();
    std::optional<Mount> mount = ParsedMount(mountInfo.substr(at, end - at));
    at = end + 1;
    if (!mount) continue;
    MountUse use(*mount, lookups);
    // Within each line the file's own mounts come before loop devices, and the first matching line
    // ends the search.
    if (std::string why = Directly(use, self); !why.empty()) return why;
    for (const LoopOver& loop : loops) {
      if (std::string why = ThroughLoop(use, loop); !why.empty()) return why;
    }
  }
  return "";
}

#if defined(__linux__)

namespace {

FileKey KeyOf(const struct stat& st) {
  // A block device is keyed by the device it is, so every path to it gives the same key; any other
  // file, character devices included, by its file system and inode.
  if (S_ISBLK(st.st_mode)) return FileKey{true, DeviceNumber{major(st.st_rdev), minor(st.st_rdev)}};
  return FileKey{false, {}, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileKey> KeyOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return KeyOf(st);
}

// A small system file's text, up to `limit` bytes.
std::string SystemText(const std::string& path, std::size_t limit = 4096) {
  std::string text;
  // A failed open gives ""; a read error keeps what was read. The text may pass `limit` by up to
  // one buffer.
  int fd = RetryInterrupted(OnInterrupt::Retry, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return text;
  char buffer[4096];
  while (text.size() < limit) {
    ssize_t count = RetryInterrupted(OnInterrupt::Retry, [&] { return ::read(fd, buffer, sizeof buffer); });
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

std::string Line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The device's folder in sysfs, as a real path: a partition's lies in its disk's.
std::string SysfsFolder(DeviceNumber device) {
  // The link resolves to the device's real folder, and a partition's folder sits inside its
  // disk's: .../sda/sda1 with its last part cut is .../sda.
  const std::string link = "/sys/dev/block/" + std::to_string(device.major) + ":" + std::to_string(device.minor);
  char real[PATH_MAX];
  return ::realpath(link.c_str(), real) ? real : "";
}

bool PartitionOf(DeviceNumber part, DeviceNumber disk) {
  const std::string partFolder = SysfsFolder(part), diskFolder = SysfsFolder(disk);
  // Either lookup failing means "not a partition of it".
  return !partFolder.empty() && !diskFolder.empty() && partFolder.substr(0, partFolder.rfind('/')) == diskFolder;
}

struct AttachedLoop {
  LoopOver loop;
  FileKey backing;
};

// Every loop device with a file attached, and that file.
std::vector<AttachedLoop> AttachedLoops() {
  std::vector<AttachedLoop> loops;
  DIR* dir = ::opendir("/sys/block");
  if (!dir) return loops;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("loop", 0) != 0) continue;
    const std::string folder = "/sys/block/" + name;
    // A loop device with no file attached has no backing_file, so the path is empty, stat fails
    // and the device is skipped.
    std::optional<FileKey> backing = KeyOfPath(Line(SystemText(folder + "/loop/backing_file", PATH_MAX + 16)));
    std::optional<DeviceNumber> number = ParsedNumber(Line(SystemText(folder + "/dev")));
    if (backing && number) loops.push_back({LoopOver{"/dev/" + name, *number}, *backing});
  }
  ::closedir(dir);
  return loops;
}

// The loop devices that read the bytes of the file `self`.
std::vector<LoopOver> LoopsOver(const FileKey& self, const std::vector<AttachedLoop>& attached) {
  std::optional<FileKey> shared;  // the file a loop device `self` reads
  for (const AttachedLoop& each : attached) {
    // When `self` is itself a loop device, `shared` becomes the file it reads.
    if (self.isDevice && each.loop.number == self.device) shared = each.backing;
  }
  std::vector<LoopOver> loops;
  for (const AttachedLoop& each : attached) {
    // `self` is left out of the list, as it is already tested directly.
    if (self.isDevice && each.loop.number == self.device) continue;
    if (each.backing == self) loops.push_back(each.loop);
    if (shared && each.backing == *shared) {
      loops.push_back(each.loop);
      // A device reading the same file as `self` is marked, so its sentence says it shares the
      // file rather than being attached to `self`.
      loops.back().attachedToIt = false;
    }
  }
  return loops;
}

}  // namespace

std::string WhyMounted(const struct stat& st) {
  const FileKey self = KeyOf(st);
  return WhyMounted(SystemText("/proc/self/mountinfo", MountTableLimit), self, LoopsOver(self, AttachedLoops()),
                    MountLookups{KeyOfPath, PartitionOf});
}

#else

std::string WhyMounted(const struct stat&) { return ""; }

#endif

}  // namespace qor
