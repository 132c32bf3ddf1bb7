#include <gtest/gtest.h>

#include <string>

#include "system/posix/block_devices.h"

namespace qor {
namespace {

// A mount table as /proc/self/mountinfo gives it: the card's first partition
// (8:17, a partition of 8:16) mounted on /media/card, with a tag among the
// optional fields, and a name with a space escaped as the kernel escapes it.
constexpr const char* MountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "88 27 8:17 / /media/card rw,nosuid shared:42 master:7 - vfat /dev/sdb1 rw,fmask=0022\n"
    "90 27 7:3 / /mnt/dos\\040c rw - vfat /dev/loop3 rw\n";

bool PartitionOfCard(DeviceNumber device) { return device == DeviceNumber{8, 17} || device == DeviceNumber{8, 18}; }

TEST(BusyDevice, TheMountTableTellsAMountFromAnotherProgramsHold) {
  struct Case {
    const char* what;
    DeviceNumber device;
    std::string why;
  };
  const Case cases[] = {
      {"the partition itself", {8, 17}, "is mounted; unmount it first"},
      {"the disk of a mounted partition", {8, 16}, "its partition /dev/sdb1 is mounted; unmount it first"},
      {"a partitionless volume", {7, 3}, "is mounted; unmount it first"},
      {"a device no file system is mounted on", {7, 0}, "is in use by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto partitionOf = [&](DeviceNumber mounted) {
      return c.device == DeviceNumber{8, 16} && PartitionOfCard(mounted);
    };
    EXPECT_EQ(BusyDeviceWords(MountInfo, c.device, partitionOf), c.why);
  }
}

TEST(BusyDevice, LinesItCannotReadAreLeftAlone) {
  const std::string damaged =
      "garbage\n"
      "1 2 8:x / /a rw - vfat /dev/sdb1 rw\n"          // no device number
      "1 2 8:17 / /a rw shared:1 vfat /dev/sdb1 rw\n"  // no "-" before the file system
      "1 2 8:17 / /a rw -\n"                           // nothing after it
      "\n";
  EXPECT_EQ(BusyDeviceWords(damaged, {8, 17}, [](DeviceNumber) { return true; }), "is in use by another program");
  EXPECT_EQ(
      BusyDeviceWords(damaged + "1 2 8:17 / /a rw - vfat /dev/sdb1 rw", {8, 17}, [](DeviceNumber) { return false; }),
      "is mounted; unmount it first")
      << "the last line needs no line end";
}

}  // namespace
}  // namespace qor
