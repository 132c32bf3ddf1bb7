#include <gtest/gtest.h>

#include <string>

#include "system/posix/mounts.h"

namespace qor {
namespace {

// A mount table as /proc/self/mountinfo gives it: the card's first partition
// (8:17, a partition of 8:16) mounted by the kernel on /media/card, with tags
// among the optional fields; a loop device (7:3) on a mount point with a
// space, escaped as the kernel escapes it; and two file systems in user space
// (their numbers their own), naming as their source a partition, an image
// file and a whole disk (8:32).
constexpr const char* MountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "88 27 8:17 / /media/card rw,nosuid shared:42 master:7 - vfat /dev/sdb1 rw,fmask=0022\n"
    "90 27 7:3 / /mnt/dos\\040c rw - vfat /dev/loop3 rw\n"
    "91 27 0:41 / /mnt/fuse rw - fuse /dev/loop5p1 rw\n"
    "92 27 0:42 / /mnt/image rw - fuse.fusefat /images/hd.img rw\n"
    "93 27 0:43 / /mnt/whole rw - fuse /dev/sdc rw\n";

const FileKey HdImg{false, {}, 2049, 77}, OtherImg{false, {}, 2049, 78};
FileKey Device(unsigned major, unsigned minor) { return FileKey{true, DeviceNumber{major, minor}}; }

const MountLookups Lookups{
    [](const std::string& path) -> std::optional<FileKey> {
      if (path == "/dev/loop5p1") return Device(259, 0);
      if (path == "/dev/sdb1") return Device(8, 17);
      if (path == "/dev/sdc") return Device(8, 32);
      if (path == "/images/hd.img") return HdImg;
      return std::nullopt;
    },
    [](DeviceNumber part, DeviceNumber disk) {
      return (disk == DeviceNumber{8, 16} && (part == DeviceNumber{8, 17} || part == DeviceNumber{8, 18})) ||
             (disk == DeviceNumber{7, 5} && part == DeviceNumber{259, 0}) ||
             (disk == DeviceNumber{8, 32} && part == DeviceNumber{8, 33});
    },
};

TEST(Mounts, TheMountThatUsesTheFilesBytesIsNamedWithItsMountPoint) {
  struct Case {
    const char* what;
    FileKey self;
    std::vector<LoopOver> loops;
    std::string why;
  };
  const Case cases[] = {
      {"a partition the kernel mounted", Device(8, 17), {}, "is mounted on /media/card; unmount it first"},
      {"the disk of a mounted partition",
       Device(8, 16),
       {},
       "its partition /dev/sdb1 is mounted on /media/card; unmount it first"},
      {"another partition of that disk", Device(8, 18), {}, ""},
      {"a partition of a disk mounted whole",
       Device(8, 33),
       {},
       "its disk /dev/sdc is mounted on /mnt/whole; unmount it first"},
      {"a partitionless volume", Device(7, 3), {}, "is mounted on /mnt/dos c; unmount it first"},
      {"a partition mounted in user space", Device(259, 0), {}, "is mounted on /mnt/fuse; unmount it first"},
      {"the disk of one", Device(7, 5), {}, "its partition /dev/loop5p1 is mounted on /mnt/fuse; unmount it first"},
      {"an image file mounted in user space", HdImg, {}, "is mounted on /mnt/image; unmount it first"},
      {"an image file attached to a mounted loop device",
       OtherImg,
       {{"/dev/loop3", {7, 3}}},
       "is attached to /dev/loop3, which is mounted on /mnt/dos c; unmount it first"},
      {"one whose loop device's partition is mounted",
       OtherImg,
       {{"/dev/loop5", {7, 5}}},
       "is attached to /dev/loop5, whose partition /dev/loop5p1 is mounted on /mnt/fuse; unmount it first"},
      {"a loop device over the same file as a mounted one",
       Device(7, 1),
       {{"/dev/loop3", {7, 3}, false}},
       "shares its file with /dev/loop3, which is mounted on /mnt/dos c; unmount it first"},
      {"a device nothing is mounted on", Device(7, 0), {{"/dev/loop4", {7, 4}}}, ""},
      {"a file nothing is mounted on", OtherImg, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WhyMounted(MountInfo, c.self, c.loops, Lookups), c.why);
  }
}

TEST(Mounts, LinesItCannotReadAreLeftAlone) {
  const std::string damaged =
      "garbage\n"
      "1 2 8:x / /a rw - vfat /dev/sdb1 rw\n"          // no device number
      "1 2 8:17 / /a rw shared:1 vfat /dev/sdb1 rw\n"  // no "-" before the file system
      "1 2 8:17 / /a rw -\n"                           // nothing after it
      "\n";
  EXPECT_EQ(WhyMounted(damaged, Device(8, 17), {}, Lookups), "");
  EXPECT_EQ(WhyMounted(damaged + "1 2 8:17 / /a rw - vfat /dev/sdb1 rw", Device(8, 17), {}, Lookups),
            "is mounted on /a; unmount it first")
      << "the last line needs no line end";
}

}  // namespace
}  // namespace qor
