#pragma once
// A file inside an in-memory image, opened through the image file services
// as the load and the save open it; and the sample driver the tests put there.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "disk_image/disk_image.h"
#include "disk_image_builder.h"
#include "support/memory_file.h"

namespace qor::testing {

inline constexpr DosTimestamp Stamp{0x5A21, 0x6B3C};

// A volume with the driver at \COMM\QOR.EXE in three fragments.
inline FatVolumeImage VolumeWithDriver(int bits, const Bytes& driver = Pattern(1300)) {
  FatVolumeImage volume(bits);
  const uint32_t comm = volume.AddFolder(volume.Root(), "COMM", 3);
  volume.AddFile(comm, "QOR.EXE", driver, {10, 11, 20});
  return volume;
}

// Where byte `within` of FAT cluster `cluster` lies on MbrDisk(FatVolumeImage(16)):
// cluster c at disk sector 142 + c.
inline int64_t DiskOffsetOf(uint32_t cluster, int64_t within) { return (142 + cluster) * int64_t{512} + within; }

struct Opened {
  MemoryFile image;
  MemoryFileServices host{image};
  std::unique_ptr<FileServices> files;
  bool open = false;

  Opened(Bytes bytes, const std::string& path, OpenMode mode = OpenMode::Read) {
    image.tail = std::move(bytes);
    files = MakeImageFileServices(host, path, [] { return Stamp; });
    open = files->Open("hd.img", mode);
  }

  Bytes ReadAll() {
    int64_t size = 0;
    EXPECT_TRUE(files->Size(size));
    Bytes data(static_cast<std::size_t>(size));
    EXPECT_TRUE(files->Seek(0) && files->Read(data.data(), data.size())) << files->LastError();
    return data;
  }
};

// The offsets where two images of one size differ.
inline std::set<int64_t> ChangedOffsets(const Bytes& before, const Bytes& after) {
  std::set<int64_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.insert(static_cast<int64_t>(i));
  }
  return changed;
}

}  // namespace qor::testing
