#include "driver/image/disk_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <set>

#include "disk_image_builder.h"
#include "support/memory_file.h"

namespace qor::testing {
namespace {

constexpr DosTimestamp Stamp{0x5A21, 0x6B3C};

Bytes Pattern(std::size_t size, uint8_t seed = 1) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return data;
}

// A volume with the driver at \COMM\QOR.EXE in three fragments.
FatVolumeImage VolumeWithDriver(int bits, const Bytes& driver = Pattern(1300)) {
  FatVolumeImage volume(bits);
  const uint32_t comm = volume.AddFolder(volume.Root(), "COMM", 3);
  volume.AddFile(comm, "QOR.EXE", driver, {10, 11, 20});
  return volume;
}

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

ImageKind ProbeOf(Bytes bytes) {
  MemoryFile image{0, std::move(bytes)};
  MemoryFileServices host(image);
  return ProbeImage(host, "hd.img").kind;
}

struct ContainerCase {
  const char* name;
  std::function<Bytes()> image;
  const char* path;
};

class ImageContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ImageContainers, TheDriverInsideReadsAsItWasWritten) {
  const ContainerCase& c = GetParam();
  EXPECT_EQ(ProbeOf(c.image()), ImageKind::DiskImage);
  Opened opened(c.image(), c.path);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  EXPECT_EQ(opened.ReadAll(), Pattern(1300));
}

INSTANTIATE_TEST_SUITE_P(
    EachContainerAndFatType, ImageContainers,
    ::testing::Values(
        ContainerCase{"Floppy12", [] { return VolumeWithDriver(12).bytes; }, "A:\\COMM\\QOR.EXE"},
        ContainerCase{"Superfloppy16", [] { return VolumeWithDriver(16).bytes; }, "\\COMM\\QOR.EXE"},
        ContainerCase{"Superfloppy32", [] { return VolumeWithDriver(32).bytes; }, "/comm/qor.exe"},
        ContainerCase{"Mbr16", [] { return MbrDisk(VolumeWithDriver(16).bytes); }, "C:\\COMM\\QOR.EXE"},
        ContainerCase{"Mbr32Lba", [] { return MbrDisk(VolumeWithDriver(32).bytes, 0x0C); }, "c:/comm/QOR.exe"},
        ContainerCase{"FixedVhd", [] { return FixedVhd(MbrDisk(VolumeWithDriver(12).bytes)); }, "C:\\COMM\\QOR.EXE"},
        ContainerCase{"DynamicVhd", [] { return DynamicVhd(MbrDisk(VolumeWithDriver(16).bytes)); }, "\\COMM\\QOR.EXE"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::function<Bytes()> image;
  ImageKind kind;
  std::string reason;
};

Bytes Headed(const std::string& head, std::size_t at = 0) {
  Bytes bytes(64 * 1024, 0);
  std::copy(head.begin(), head.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

const std::string RawCopy = ": make a raw copy with qemu-img convert -O raw disks/hd.vhd disks/hd-raw.img";

class ImageFormats : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageFormats, AreJudgedByTheirContent) {
  const RefusalCase& c = GetParam();
  MemoryFile image{0, c.image()};
  MemoryFileServices host(image);
  ImageProbe probe = ProbeImage(host, "disks/hd.vhd");
  EXPECT_EQ(probe.kind, c.kind);
  EXPECT_EQ(probe.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFormats,
    ::testing::Values(
        RefusalCase{"Qcow2", [] { return Headed("QFI\xfb"); }, ImageKind::RefusedFormat, "a qcow2 image" + RawCopy},
        RefusalCase{"Vdi", [] { return Headed("\x7f\x10\xda\xbe", 0x40); }, ImageKind::RefusedFormat,
                    "a VDI image" + RawCopy},
        RefusalCase{"SparseVmdk", [] { return Headed("KDMV"); }, ImageKind::RefusedFormat, "a VMDK image" + RawCopy},
        RefusalCase{"VmdkDescriptor", [] { return Headed("# Disk DescriptorFile\n"); }, ImageKind::RefusedFormat,
                    "a VMDK image" + RawCopy},
        RefusalCase{"Vhdx", [] { return Headed("vhdxfile"); }, ImageKind::RefusedFormat, "a VHDX image" + RawCopy},
        RefusalCase{"DifferencingVhd", [] { return DynamicVhd(MbrDisk(FatVolumeImage(12).bytes), 4096, 4); },
                    ImageKind::RefusedFormat, "a differencing VHD image" + RawCopy},
        RefusalCase{"Gpt",
                    [] {
                      Bytes disk(1 << 20, 0);
                      SetPartition(disk, 0, 0, 0xEE, 1, 2047);
                      return disk;
                    },
                    ImageKind::RefusedFormat, "a GPT disk: only disks with an MBR partition table are read"},
        RefusalCase{"Driver", [] { return Headed("MZ"); }, ImageKind::NotAnImage, ""},
        RefusalCase{"Text", [] { return Headed("hello"); }, ImageKind::NotAnImage, ""},
        RefusalCase{"Short", [] { return Bytes(100, 0); }, ImageKind::NotAnImage, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor::testing
