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

namespace qor::testing {
namespace {

// Primary 1: Linux; 2: FAT16; 3: extended with a FAT12 and a Linux logical
// drive; 4: FAT12 -- DOS letters C: (2), D: (first logical), E: (4).
Bytes LetteredDisk() {
  FatVolumeImage c(16), d(12), e(12);
  c.AddFile(c.Root(), "QOR.EXE", Pattern(600, 1), {5, 6});
  d.AddFile(d.Root(), "QOR.EXE", Pattern(600, 2), {5, 6});
  e.AddFile(e.Root(), "QOR.EXE", Pattern(600, 3), {5, 6});
  const uint32_t cAt = 2048, extAt = cAt + 8192, dAt = extAt + 1, linuxAt = dAt + 2880 + 1, eAt = linuxAt + 100;
  Bytes disk(std::size_t{eAt + 2880} * 512, 0);
  SetPartition(disk, 0, 0, 0x83, 1, 2047);
  SetPartition(disk, 0, 1, 0x06, cAt, 8192);
  SetPartition(disk, 0, 2, 0x05, extAt, linuxAt + 100 - extAt);
  SetPartition(disk, 0, 3, 0x01, eAt, 2880);
  SetPartition(disk, extAt, 0, 0x01, 1, 2880);
  SetPartition(disk, extAt, 1, 0x05, linuxAt - 1 - extAt, 101);
  SetPartition(disk, linuxAt - 1, 0, 0x83, 1, 99);
  PutVolume(disk, cAt, c.bytes);
  PutVolume(disk, dAt, d.bytes);
  PutVolume(disk, eAt, e.bytes);
  return disk;
}

TEST(ImageDrives, AreLetteredAsDosLettersOneDisk) {
  MemoryFile image{0, LetteredDisk()};
  MemoryFileServices host(image);
  ImageSearch search = SearchImage(host, "hd.img", "qor.exe");
  EXPECT_EQ(search.problem, "");
  EXPECT_EQ(search.volumesSearched, (std::vector<std::string>{"C:", "D:", "E:"}));
  EXPECT_EQ(search.found, (std::vector<std::string>{"C:\\QOR.EXE", "D:\\QOR.EXE", "E:\\QOR.EXE"}));
  for (uint8_t seed : {1, 2, 3}) {
    Opened opened(LetteredDisk(), std::string{static_cast<char>('B' + seed), ':', '\\'} + "qor.exe");
    ASSERT_TRUE(opened.open) << opened.files->LastError();
    EXPECT_EQ(opened.ReadAll(), Pattern(600, seed));
  }
  Opened noLetter(LetteredDisk(), "QOR.EXE");
  EXPECT_EQ(noLetter.ReadAll(), Pattern(600, 1));
}

// Long names (with a checksum that fits), folders in folders, a deleted
// entry and a volume label.
FatVolumeImage NamedVolume() {
  FatVolumeImage volume(16);
  volume.AddEntry(volume.Root(), "DISK1      ", 0x08, 0, 0);
  const uint32_t comms = volume.AddFolder(volume.Root(), "COMMUN~1", 3, "Communications");
  const uint32_t old = volume.AddFolder(comms, "OLD", 4);
  volume.AddFile(comms, "QORDRI~1.EXE", Pattern(900), {8, 9}, "Qor Driver.exe");
  volume.AddFile(old, "QOR.EXE", Pattern(700, 5), {12, 13});
  const std::size_t gone = volume.AddFile(old, "QOR.EXE", Pattern(100), {14});
  volume.bytes[gone] = 0xE5;
  // A long name whose checksum is not its short entry's is no name of it.
  const std::size_t stale = volume.AddFile(comms, "OTHER.EXE", Pattern(10), {15}, "Stale.exe");
  volume.bytes[stale - 32 + 13] ^= 0xFF;
  return volume;
}

struct PathCase {
  const char* path;
  std::string error;  // empty: found
};

class ImagePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ImagePaths, MatchShortAndLongNamesIgnoringCase) {
  Opened opened(MbrDisk(NamedVolume().bytes), GetParam().path);
  EXPECT_EQ(opened.open, GetParam().error.empty());
  EXPECT_EQ(opened.open ? "" : opened.files->LastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ImagePaths,
    ::testing::Values(PathCase{"C:\\COMMUN~1\\QORDRI~1.EXE", ""}, PathCase{"/communications/qor driver.EXE", ""},
                      PathCase{"\\Communications\\old\\qor.exe", ""}, PathCase{"c:commun~1/Other.exe", ""},
                      PathCase{"C:\\COMMUN~1\\STALE.EXE", "C:\\COMMUN~1\\STALE.EXE: no such file"},
                      PathCase{"C:\\COMM\\QOR.EXE", "C:\\COMM: no such folder"},
                      PathCase{"C:\\COMMUN~1\\OLD\\NOPE.EXE", "C:\\COMMUN~1\\OLD\\NOPE.EXE: no such file"},
                      PathCase{"D:\\QOR.EXE", "no drive D:"}, PathCase{"C:\\COMMUN~1", "C:\\COMMUN~1: is a folder"},
                      PathCase{"C:\\DISK1", "C:\\DISK1: no such file"},
                      PathCase{"C:\\COMMUN~1\\QORDRI~1.EXE\\X", "C:\\COMMUN~1\\QORDRI~1.EXE: is not a folder"}));

TEST(ImageSearch, FindsEveryCopyOnlyOnceInDosPathsSkippingDeletedEntries) {
  FatVolumeImage volume = NamedVolume();
  // A folder that holds its own parent: the walk must not go round.
  const uint32_t loop = volume.AddFolder(3, "LOOP", 16);
  volume.AddEntry(loop, "BACK", 0x10, 3, 0);
  MemoryFile image{0, volume.bytes};
  MemoryFileServices host(image);
  ImageSearch search = SearchImage(host, "a.img", "QOR.EXE");
  EXPECT_EQ(search.problem, "");
  EXPECT_EQ(search.volumesSearched, std::vector<std::string>{"A:"});
  EXPECT_EQ(search.found, std::vector<std::string>{"A:\\COMMUN~1\\OLD\\QOR.EXE"});
  EXPECT_EQ(SearchImage(host, "a.img", "qor driver.exe").found, std::vector<std::string>{"A:\\COMMUN~1\\QORDRI~1.EXE"});
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// The driver volume of VolumeWithDriver(16), changed by `damage`, on an MBR disk.
Bytes DamagedDisk(const std::function<void(FatVolumeImage&)>& damage) {
  FatVolumeImage volume = VolumeWithDriver(16);
  damage(volume);
  return MbrDisk(volume.bytes);
}

// \COMM made to go on past its first cluster: every free slot deleted.
void FillComm(FatVolumeImage& volume, uint32_t cluster) {
  for (std::size_t at = volume.ClusterAt(cluster); at < volume.ClusterAt(cluster) + 512; at += 32) {
    if (volume.bytes[at] == 0) volume.bytes[at] = 0xE5;
  }
}

void SetSize(FatVolumeImage& volume, uint32_t size) { PutLe(volume.bytes, volume.ClusterAt(3) + 2 * 32 + 28, size, 4); }

struct DamageCase {
  const char* name;
  std::function<Bytes()> image;
  std::string error;
};

class DamagedImages : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedImages, AreRefusedWithAReasonAndNeverWritten) {
  Opened opened(GetParam().image(), "C:\\COMM\\QOR.EXE", OpenMode::ReadWrite);
  EXPECT_FALSE(opened.open);
  EXPECT_EQ(opened.files->LastError(), GetParam().error);
  EXPECT_TRUE(opened.host.writes.empty());
}

const std::string Chain = "C:\\COMM\\QOR.EXE: its cluster chain is damaged ";

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedImages,
    ::testing::Values(
        DamageCase{"ChainLoops",
                   [] { return DamagedDisk([](FatVolumeImage& v) { SetSize(v, 5000), v.SetFat(20, 10); }); },
                   Chain + "(it loops)"},
        DamageCase{"ChainLeavesTheFat", [] { return DamagedDisk([](FatVolumeImage& v) { v.SetFat(11, 0xFFF0); }); },
                   Chain + "(it points outside the FAT)"},
        DamageCase{"ChainRunsIntoAFreeCluster", [] { return DamagedDisk([](FatVolumeImage& v) { v.SetFat(11, 0); }); },
                   Chain + "(it runs into a free cluster)"},
        DamageCase{"ChainLoopsAfterTheFile", [] { return DamagedDisk([](FatVolumeImage& v) { v.SetFat(20, 10); }); },
                   Chain + "(it loops)"},
        DamageCase{"ChainGoesOnPastTheFile", [] { return DamagedDisk([](FatVolumeImage& v) { v.SetFat(20, 11); }); },
                   Chain + "(it goes on past the file's end)"},
        DamageCase{"ChainShorterThanTheFile", [] { return DamagedDisk([](FatVolumeImage& v) { SetSize(v, 5000); }); },
                   Chain + "(it ends before the file does)"},
        DamageCase{"ChainRunsThroughItsFolder",
                   [] { return DamagedDisk([](FatVolumeImage& v) {
                          v.Chain({10, 11, 3});
                        }); },
                   Chain + "(it runs through its own folder)"},
        DamageCase{"FolderLoops",
                   [] {
                     return DamagedDisk([](FatVolumeImage& v) {
                       SetSize(v, 0), v.bytes[v.ClusterAt(3) + 64] = 0xE5, FillComm(v, 3), v.SetFat(3, 3);
                     });
                   },
                   "C:\\COMM: its cluster chain is damaged (it loops)"},
        DamageCase{"FolderNeverEnds",
                   [] {
                     return DamagedDisk([](FatVolumeImage& v) {
                       v.bytes[v.ClusterAt(3) + 64] = 0xE5;
                       std::vector<uint32_t> chain{3};
                       for (uint32_t c = 1000; c < 5200; ++c) chain.push_back(c);
                       v.Chain(chain);
                       for (uint32_t c : chain) FillComm(v, c);
                     });
                   },
                   "C:\\COMM: the folder never ends"},
        DamageCase{"ZeroBytesPerSector",
                   [] { return DamagedDisk([](FatVolumeImage& v) { PutLe(v.bytes, 11, 0, 2); }); },
                   "drive C: its boot sector is damaged (bytes per sector 0)"},
        DamageCase{"ZeroSectorsPerCluster", [] { return DamagedDisk([](FatVolumeImage& v) { v.bytes[13] = 0; }); },
                   "drive C: its boot sector is damaged (sectors per cluster 0)"},
        DamageCase{
            "AbsurdVolumeSize",
            [] { return DamagedDisk([](FatVolumeImage& v) { PutLe(v.bytes, 19, 0, 2), PutLe(v.bytes, 32, ~0u, 4); }); },
            "drive C: its boot sector is damaged (a size beyond the volume's end)"},
        DamageCase{"AbsurdFatSize",
                   [] { return DamagedDisk([](FatVolumeImage& v) { PutLe(v.bytes, 22, 0xFFFF, 2); }); },
                   "drive C: its boot sector is damaged (no room for any cluster)"},
        DamageCase{"PartitionsOverlap",
                   [] {
                     Bytes disk = MbrDisk(VolumeWithDriver(16).bytes);
                     SetPartition(disk, 0, 1, 0x06, 100, 10);
                     return disk;
                   },
                   "its partition table is damaged (partitions 1 and 2 overlap)"},
        DamageCase{"PartitionPastTheEnd",
                   [] {
                     Bytes disk = MbrDisk(VolumeWithDriver(16).bytes);
                     SetPartition(disk, 0, 0, 0x06, 63, 8193);
                     return disk;
                   },
                   "its partition table is damaged (partition 1 lies past the end of the disk)"},
        DamageCase{"ExtendedChainLoops",
                   [] {
                     Bytes disk = MbrDisk(VolumeWithDriver(16).bytes);
                     disk.resize(disk.size() + 40 * 512);
                     const uint32_t ext = static_cast<uint32_t>(disk.size() / 512) - 40;
                     SetPartition(disk, 0, 1, 0x0F, ext, 40);
                     SetPartition(disk, ext, 1, 0x05, 10, 30);
                     SetPartition(disk, ext + 10, 1, 0x05, 10, 30);
                     return disk;
                   },
                   "its partition table is damaged (its extended partition loops)"},
        DamageCase{"VhdTablePastTheEnd",
                   [] {
                     Bytes image = DynamicVhd(MbrDisk(VolumeWithDriver(16).bytes));
                     PutBe(image, 1536, 0x00FFFFFF, 4);
                     return image;
                   },
                   "its block table points past the end of the file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// On MbrDisk(FatVolumeImage(16)) cluster c lies at disk sector 142 + c, so
// cluster 10 starts a 4096-byte VHD block and cluster 9 ends the one before.
constexpr int64_t FirstClusterSector = 142 - 2 + 2;
int64_t DiskOffsetOf(uint32_t cluster, int64_t within) { return (FirstClusterSector + cluster) * 512 + within; }

// Where a disk byte lies in the image, read from the image's own BAT.
int64_t ImageOffsetOf(const Bytes& image, bool dynamic, int64_t diskOffset) {
  if (!dynamic) return diskOffset;
  const std::size_t entry = 1536 + static_cast<std::size_t>(diskOffset / 4096) * 4;
  const int64_t sector = image[entry] << 24 | image[entry + 1] << 16 | image[entry + 2] << 8 | image[entry + 3];
  return sector * 512 + 512 + diskOffset % 4096;
}

std::set<int64_t> ChangedOffsets(const Bytes& before, const Bytes& after) {
  std::set<int64_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.insert(static_cast<int64_t>(i));
  }
  return changed;
}

class ImageWrites : public ::testing::TestWithParam<bool> {};

TEST_P(ImageWrites, ChangeOnlyTheMappedBytesAndTheEntrysTimeAndArchiveBit) {
  const bool dynamic = GetParam();
  FatVolumeImage volume(16);
  const std::vector<uint32_t> chain{9, 10, 30};
  const std::size_t entry = volume.AddFile(volume.Root(), "QOR.EXE", Pattern(1300), chain);
  const Bytes disk = MbrDisk(volume.bytes);
  const Bytes before = dynamic ? DynamicVhd(disk) : disk;
  Opened opened(before, "QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();

  // Across clusters 9 and 10 (and VHD blocks), then across 10 and 30.
  const Bytes block = Pattern(240, 99);
  std::set<int64_t> expected;
  for (int64_t at : {400, 900}) {
    ASSERT_TRUE(opened.files->Seek(at) && opened.files->Write(block.data(), block.size())) << opened.files->LastError();
    for (int64_t i = at; i < at + 240; ++i) {
      const int64_t mapped = DiskOffsetOf(chain[static_cast<std::size_t>(i / 512)], i % 512);
      if (before[static_cast<std::size_t>(ImageOffsetOf(before, dynamic, mapped))] != block[i - at]) {
        expected.insert(ImageOffsetOf(before, dynamic, mapped));
      }
    }
  }
  const int64_t entryAt = ImageOffsetOf(before, dynamic, 63 * 512 + static_cast<int64_t>(entry));
  for (int64_t byte : {11, 22, 23, 24, 25}) expected.insert(entryAt + byte);
  const Bytes& after = opened.image.tail;
  EXPECT_EQ(ChangedOffsets(before, after), expected);
  EXPECT_EQ(after[entryAt + 11], 0x20);
  EXPECT_EQ(after[entryAt + 22] | after[entryAt + 23] << 8, Stamp.time);
  EXPECT_EQ(after[entryAt + 24] | after[entryAt + 25] << 8, Stamp.date);

  Bytes expectedFile = Pattern(1300);
  std::copy(block.begin(), block.end(), expectedFile.begin() + 400);
  std::copy(block.begin(), block.end(), expectedFile.begin() + 900);
  EXPECT_EQ(opened.ReadAll(), expectedFile);
}

INSTANTIATE_TEST_SUITE_P(RawAndDynamicVhd, ImageWrites, ::testing::Bool());

TEST(ImageWrites, IntoAnUnallocatedVhdBlockAreRefusedBeforeAnyByteIsWritten) {
  FatVolumeImage volume(16);
  // Clusters 10 to 17 fill one VHD block, left unallocated by their zeros.
  Bytes data = Pattern(10 * 512);
  std::fill(data.begin() + 512, data.begin() + 9 * 512, 0);
  std::vector<uint32_t> chain{9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  volume.AddFile(volume.Root(), "QOR.EXE", data, chain);
  Opened opened(DynamicVhd(MbrDisk(volume.bytes)), "QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  EXPECT_EQ(opened.ReadAll(), data);

  const Bytes block(240, 0x42);
  EXPECT_FALSE(opened.files->Seek(400) && opened.files->Write(block.data(), block.size()));
  EXPECT_EQ(opened.files->LastError(),
            "the image has no room allocated there (a dynamic VHD block that is not allocated)");
  EXPECT_TRUE(opened.host.writes.empty());
}

TEST(ImageFileServices, LockTheWholeImageAndNeverGrowTheFile) {
  Opened opened(MbrDisk(VolumeWithDriver(12).bytes), "\\COMM\\QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open);
  EXPECT_TRUE(opened.files->Lock(1000, 240));
  ASSERT_EQ(opened.host.locks.size(), 1u);
  EXPECT_EQ(opened.host.locks[0].offset, 0);
  EXPECT_EQ(static_cast<int64_t>(opened.host.locks[0].count), opened.image.Size());

  const Bytes block(240, 1);
  EXPECT_FALSE(opened.files->Seek(1300 - 100) && opened.files->Write(block.data(), block.size()));
  EXPECT_EQ(opened.files->LastError(), "a file inside a disk image cannot grow");
  EXPECT_TRUE(opened.host.writes.empty());
}

TEST(ImageFileServices, OpenAFileMarkedReadOnlyOnlyToRead) {
  FatVolumeImage volume = VolumeWithDriver(12);
  volume.bytes[volume.ClusterAt(3) + 2 * 32 + 11] = 0x21;
  EXPECT_TRUE(Opened(volume.bytes, "\\COMM\\QOR.EXE", OpenMode::Read).open);
  for (OpenMode mode : {OpenMode::ReadForChange, OpenMode::ReadWrite}) {
    Opened opened(volume.bytes, "\\COMM\\QOR.EXE", mode);
    EXPECT_FALSE(opened.open);
    EXPECT_EQ(opened.files->LastError(), "A:\\COMM\\QOR.EXE: is marked read-only");
  }
}

TEST(ImageFileServices, FindAFileByReadingOnlyWhatItsPathNeeds) {
  // FAT32 with a 280 KB FAT; the file's chain starts far into it.
  FatVolumeImage volume(32);
  const uint32_t comm = volume.AddFolder(volume.Root(), "COMM", 3);
  std::vector<uint32_t> chain;
  for (uint32_t c = 0; c < 60; ++c) chain.push_back(40000 + c * 3);
  volume.AddFile(comm, "QOR.EXE", Pattern(60 * 512), chain);
  Opened opened(volume.bytes, "\\COMM\\QOR.EXE");
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  Bytes last(1024);
  ASSERT_TRUE(opened.files->Seek(60 * 512 - 1024) && opened.files->Read(last.data(), last.size()));

  const std::size_t served = std::accumulate(opened.host.reads.begin(), opened.host.reads.end(), std::size_t{0},
                                             [](std::size_t sum, const FileAccess& read) { return sum + read.count; });
  // The head and the boot sector, the FAT sectors of three chains, two
  // folders' clusters and the 1024 bytes: a few KB of the volume's 35 MB.
  EXPECT_LE(served, std::size_t{8 * 1024});
  EXPECT_GT(volume.fatSectors * 512, 256u * 1024);
}

}  // namespace
}  // namespace qor::testing
