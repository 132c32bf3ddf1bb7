/*
 * Tests how disk images are recognised, searched, opened, written and refused, by running the
 * image code on images built in memory. Builders make FAT12, FAT16 and FAT32 volumes, wrap them in
 * MBR disks and then in VHD, VDI, qcow2 or sparse VMDK containers, and bend chosen bytes to model
 * damage. Each image goes to ProbeImage, SearchImage or an Opened helper over a MemoryFileServices
 * host that logs every read, write and lock. The tests then check kinds, found paths, error texts
 * and exact byte counts against that log. Write tests also compare the image bytes before and
 * after, so that no byte changes outside the mapped file data and its directory entry.
 */
#include "disk_image/disk_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <set>
#include <tuple>

#include "disk_image_builder.h"
#include "image_file_opened.h"
#include "qcow2_builder.h"
#include "support/memory_file.h"

namespace qor::testing {
namespace {

// The search's finds as "8.3 path" or "8.3 path (long path)".
std::vector<std::string> Found(const ImageSearch& search) {
  std::vector<std::string> found;
  for (const FoundPath& path : search.found) {
    // A find with an empty long path prints as its bare 8.3 path, so expected lists carry the
    // bracketed part only where a long name was recorded.
    found.push_back(path.dosPath + (path.longPath.empty() ? "" : " (" + path.longPath + ")"));
  }
  return found;
}

// Wraps the bytes as an image named hd.img on an in-memory host and searches it. The name defaults
// to the driver's 8.3 name, and callers pass other spellings to check that matching ignores case.
ImageSearch Searched(const Bytes& bytes, const std::string& name = "QOR.EXE") {
  MemoryFile image{0, bytes};
  MemoryFileServices host(image);
  return SearchImage(host, "hd.img", name);
}

// Takes the bytes by value and moves them into the memory file, so a freshly built image is not
// copied. Only the kind is returned; tests that need the reason call ProbeImage themselves.
ImageKind ProbeOf(Bytes bytes) {
  MemoryFile image{0, std::move(bytes)};
  MemoryFileServices host(image);
  return ProbeImage(host, "hd.img").kind;
}

// One container case: `image` is a factory, so each use builds fresh bytes, and `path` is the DOS
// or slash path that must reach the 1300-byte driver inside.
struct ContainerCase {
  const char* name;
  std::function<Bytes()> image;
  const char* path;
};

class ImageContainers : public ::testing::TestWithParam<ContainerCase> {};

// Probes one image and opens the driver from a second, fresh image, so the open does not depend on
// anything the probe read.
TEST_P(ImageContainers, TheDriverInsideReadsAsItWasWritten) {
  const ContainerCase& c = GetParam();
  EXPECT_EQ(ProbeOf(c.image()), ImageKind::DiskImage);
  Opened opened(c.image(), c.path);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  // VolumeWithDriver writes Pattern(1300) as the driver, so reading the whole file back proves the
  // container and FAT mapping end to end.
  EXPECT_EQ(opened.ReadAll(), Pattern(1300));
}

// A bare volume with no partition table answers to A: or to no letter at all, and an MBR disk
// answers to C:. The paths mix backslashes, forward slashes, lower case and omitted letters to
// show that each form resolves.
INSTANTIATE_TEST_SUITE_P(
    EachContainerAndFatType, ImageContainers,
    ::testing::Values(
        ContainerCase{"Floppy12", [] { return VolumeWithDriver(12).bytes; }, "A:\\COMM\\QOR.EXE"},
        ContainerCase{"Superfloppy16", [] { return VolumeWithDriver(16).bytes; }, "\\COMM\\QOR.EXE"},
        ContainerCase{"Superfloppy32", [] { return VolumeWithDriver(32).bytes; }, "/comm/qor.exe"},
        ContainerCase{"Mbr16", [] { return MbrDisk(VolumeWithDriver(16).bytes); }, "C:\\COMM\\QOR.EXE"},
        ContainerCase{"Mbr32Lba", [] { return MbrDisk(VolumeWithDriver(32).bytes, mbr_entry::Fat32Lba); },
                      "c:/comm/QOR.exe"},
        ContainerCase{"FixedVhd", [] { return FixedVhd(MbrDisk(VolumeWithDriver(12).bytes)); }, "C:\\COMM\\QOR.EXE"},
        ContainerCase{"DynamicVhd", [] { return DynamicVhd(MbrDisk(VolumeWithDriver(16).bytes)); }, "\\COMM\\QOR.EXE"},
        ContainerCase{"Qcow2Version2", [] { return Qcow2(MbrDisk(VolumeWithDriver(16).bytes), {.version = 2}).bytes; },
                      "C:\\COMM\\QOR.EXE"},
        ContainerCase{"Qcow2Version3", [] { return Qcow2(MbrDisk(VolumeWithDriver(12).bytes)).bytes; },
                      "\\COMM\\QOR.EXE"},
        ContainerCase{
            "Qcow2ExtendedL2",
            [] { return Qcow2(MbrDisk(VolumeWithDriver(16).bytes), {.clusterBits = 14, .extendedL2 = true}).bytes; },
            "\\COMM\\QOR.EXE"},
        ContainerCase{"DynamicVdi", [] { return Vdi(MbrDisk(VolumeWithDriver(16).bytes)); }, "\\COMM\\QOR.EXE"},
        ContainerCase{"StaticVdi", [] { return Vdi(VolumeWithDriver(12).bytes, vdi_header::Static); },
                      "A:\\COMM\\QOR.EXE"},
        ContainerCase{"SparseVmdk", [] { return SparseVmdk(MbrDisk(VolumeWithDriver(32).bytes)); }, "\\COMM\\QOR.EXE"}),
    [](const auto& info) { return std::string(info.param.name); });

// One probe case: the image factory, the kind ProbeImage must report and the exact reason text,
// which is empty when nothing is refused.
struct RefusalCase {
  const char* name;
  std::function<Bytes()> image;
  ImageKind kind;
  std::string reason;
};

Bytes Headed(const std::string& head, std::size_t at = 0) {
  // 64 KiB of zeros with `head` copied in at byte `at`, so the cases differ only in the text they
  // place there.
  Bytes bytes(64 * 1024, 0);
  std::copy(head.begin(), head.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

// The advice suffix appended to each refusal of a container format. It names disks/hd.vhd because
// the format test probes that path, and the test expects the raw copy to be hd-raw.img in the same
// folder.
std::string WayRound(const std::string& format) {
  return ": make a raw copy with qemu-img convert -O raw disks/hd.vhd disks/hd-raw.img, edit that, then convert it "
         "back with qemu-img convert -O " +
         format + " disks/hd-raw.img disks/hd.vhd";
}

// A qcow2 image of `version` with bytes of its header set as given.
Bytes Qcow2Header(uint32_t version, const std::vector<std::pair<int64_t, uint8_t>>& set) {
  // Starts from a valid qcow2 around a FAT12 MBR disk, then overwrites the version and single
  // header bytes. Each refusal case therefore differs from an accepted image only in the bytes it
  // sets.
  Bytes image = Qcow2(MbrDisk(FatVolumeImage(12).bytes)).bytes;
  Put(image.data(), qcow2_header::Version, version);
  for (const auto& [at, value] : set) image[static_cast<std::size_t>(at)] = value;
  return image;
}
// Two cases expect this reason, and it carries no WayRound suffix, unlike the other container
// refusals.
const std::string VdiSnapshot =
    "a VDI snapshot (it has a parent image): merge it into its parent first, then edit that";

class ImageFormats : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageFormats, AreJudgedByTheirContent) {
  const RefusalCase& c = GetParam();
  MemoryFile image{0, c.image()};
  MemoryFileServices host(image);
  // The probe gets disks/hd.vhd whatever the content, so the expected kinds show that the format
  // is judged from the bytes and not from the file's extension.
  ImageProbe probe = ProbeImage(host, "disks/hd.vhd");
  EXPECT_EQ(probe.kind, c.kind);
  EXPECT_EQ(probe.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFormats,
    ::testing::Values(
        RefusalCase{"QcowVersion1", [] { return Qcow2Header(1, {}); }, ImageKind::RefusedFormat,
                    "a qcow image (version 1)" + WayRound("qcow")},
        RefusalCase{"EncryptedQcow2",
                    [] {
                      // CryptMethod set to 2 in an otherwise valid version 3 header must be
                      // refused as encrypted.
                      return Qcow2Header(3, {{qcow2_header::CryptMethod.offset, 2}});
                    },
                    ImageKind::RefusedFormat, "an encrypted qcow2 image" + WayRound("qcow2")},
        RefusalCase{"Qcow2WithUnknownFeatures",
                    [] {
                      // Byte 7 of the big-endian 64-bit feature field is its lowest byte, so 0x40
                      // sets bit 6. The test expects a bit it does not recognise to refuse the
                      // image.
                      return Qcow2Header(3, {{qcow2_header::IncompatibleFeatures.offset + 7, 0x40}});
                    },
                    ImageKind::RefusedFormat, "a qcow2 image with features it does not know" + WayRound("qcow2")},
        RefusalCase{"Qcow2WithAnExternalDataFile",
                    [] {
                      // 0x04 in the lowest byte sets bit 2 of the incompatible features, which the
                      // test expects to be reported as an external data file.
                      return Qcow2Header(3, {{qcow2_header::IncompatibleFeatures.offset + 7, 0x04}});
                    },
                    ImageKind::RefusedFormat,
                    "a qcow2 image whose data lie in an external data file" + WayRound("qcow2")},
        RefusalCase{"VdiSnapshot", [] { return Vdi(MbrDisk(FatVolumeImage(12).bytes), vdi_header::Differencing); },
                    ImageKind::RefusedFormat, VdiSnapshot},
        RefusalCase{"VdiWithAParent",
                    [] {
                      Bytes vdi = Vdi(MbrDisk(FatVolumeImage(12).bytes));
                      // The image type stays dynamic and only the parent UUID's last byte becomes
                      // non-zero. A parent UUID alone is enough to be treated as a snapshot,
                      // giving the same reason as a differencing VDI.
                      vdi[vdi_header::ParentUuid.End() - 1] = 1;
                      return vdi;
                    },
                    ImageKind::RefusedFormat, VdiSnapshot},
        RefusalCase{
            "CompressedVmdk",
            [] {
              Bytes vmdk = SparseVmdk(MbrDisk(FatVolumeImage(12).bytes));
              // The header's flags field marks the grains as compressed while the descriptor stays
              // monolithicSparse. The test expects the flag alone to trigger the streamOptimized
              // refusal.
              Put(vmdk.data(), vmdk_sparse::Flags, vmdk_sparse::CompressedGrains);
              return vmdk;
            },
            ImageKind::RefusedFormat,
            "a streamOptimized VMDK image (its grains are compressed)" + WayRound("vmdk -o subformat=streamOptimized")},
        RefusalCase{
            "StreamedVmdk",
            [] { return SparseVmdk(MbrDisk(FatVolumeImage(12).bytes), "createType=\"streamOptimized\"\n"); },
            ImageKind::RefusedFormat,
            "a streamOptimized VMDK image (its grains are compressed)" + WayRound("vmdk -o subformat=streamOptimized")},
        RefusalCase{"VmdkSnapshot",
                    [] {
                      // A parentCID line in the descriptor marks a snapshot even though createType
                      // names a monolithicSparse image.
                      return SparseVmdk(MbrDisk(FatVolumeImage(12).bytes),
                                        "parentCID=1234abcd\ncreateType=\"monolithicSparse\"\n");
                    },
                    ImageKind::RefusedFormat, "a VMDK snapshot (it has a parent image)" + WayRound("vmdk")},
        RefusalCase{"SeSparseVmdk",
                    [] { return Headed("# Disk DescriptorFile\nRW 8 SESPARSE \"hd-sesparse.vmdk\"\n"); },
                    ImageKind::RefusedFormat, "an seSparse VMDK image" + WayRound("vmdk")},
        RefusalCase{"VmdkOfAnotherKind", [] { return Headed("# Disk DescriptorFile\ncreateType=\"fullDevice\"\n"); },
                    ImageKind::RefusedFormat,
                    "a VMDK image of a kind it does not read (fullDevice)" + WayRound("vmdk")},
        RefusalCase{"Vhdx", [] { return Headed("vhdxfile"); }, ImageKind::RefusedFormat,
                    "a VHDX image" + WayRound("vhdx")},
        RefusalCase{
            "DifferencingVhd",
            [] { return DynamicVhd(MbrDisk(FatVolumeImage(12).bytes), DynamicVhdBlockSize, vhd_footer::Differencing); },
            ImageKind::DiskImage, ""},  // read: its open looks for its parent
        RefusalCase{"Gpt",
                    [] {
                      // A 1 MiB disk whose only MBR entry is a protective entry over sectors 1 to
                      // 2047 must be refused as GPT rather than searched for FAT partitions.
                      Bytes disk(1 << 20, 0);
                      SetPartition(disk, 0, 0, mbr_entry::GptProtective, 1, 2047);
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
// `change` may alter C: and D: before they are put on the disk.
Bytes LetteredDisk(const std::function<void(FatVolumeImage&, FatVolumeImage&)>& change = {}) {
  // C: is FAT16 and D: and E: are FAT12, and each holds QOR.EXE in clusters 5 and 6 with its own
  // pattern seed (1, 2, 3), so a read shows which drive was reached.
  FatVolumeImage c(16), d(12), e(12);
  c.AddFile(c.Root(), "QOR.EXE", Pattern(600, 1), {5, 6});
  d.AddFile(d.Root(), "QOR.EXE", Pattern(600, 2), {5, 6});
  e.AddFile(e.Root(), "QOR.EXE", Pattern(600, 3), {5, 6});
  if (change) change(c, d);
  // cAt 2048 and extAt 10240. The first logical starts at 10241, one sector after its EBR. The
  // second EBR is at 13121 and its Linux logical at 13122. E: starts at 13222, just past the
  // extended partition's end (10240 + 2982).
  const uint32_t cAt = 2048, extAt = cAt + 8192, dAt = extAt + 1, linuxAt = dAt + 2880 + 1, eAt = linuxAt + 100;
  Bytes disk(std::size_t{eAt + 2880} * 512, 0);
  constexpr uint8_t Linux = 0x83;
  using namespace mbr_entry;
  // The Linux primary comes first so that C: goes to the first FAT primary, not to partition 1.
  SetPartition(disk, 0, 0, Linux, 1, 2047);
  SetPartition(disk, 0, 1, Fat16, cAt, 8192);
  SetPartition(disk, 0, 2, Extended, extAt, linuxAt + 100 - extAt);
  SetPartition(disk, 0, 3, Fat12, eAt, 2880);
  // Inside an EBR, the logical's start is counted from that EBR (1 sector on), while the link to
  // the next EBR is counted from the extended partition's start: 13121 - 10240 = 2881.
  SetPartition(disk, extAt, 0, Fat12, 1, 2880);
  SetPartition(disk, extAt, 1, Extended, linuxAt - 1 - extAt, 101);
  SetPartition(disk, linuxAt - 1, 0, Linux, 1, 99);
  PutVolume(disk, cAt, c.bytes);
  PutVolume(disk, dAt, d.bytes);
  PutVolume(disk, eAt, e.bytes);
  return disk;
}

TEST(ImageDrives, AreLetteredAsDosLettersOneDisk) {
  ImageSearch search = Searched(LetteredDisk(), "qor.exe");
  EXPECT_EQ(search.problem, "");
  // DOS order expected: the first FAT primary is C:, the logicals come next (D:), and the
  // remaining primaries last (E:). The Linux partitions get no letter.
  EXPECT_EQ(search.volumesSearched, (std::vector<std::string>{"C:", "D:", "E:"}));
  EXPECT_EQ(Found(search), (std::vector<std::string>{"C:\\QOR.EXE", "D:\\QOR.EXE", "E:\\QOR.EXE"}));
  for (uint8_t seed : {1, 2, 3}) {
    // 'B' + seed gives C:, D: and E: for seeds 1, 2 and 3, matching the seeds the files were
    // written with.
    Opened opened(LetteredDisk(), std::string{static_cast<char>('B' + seed), ':', '\\'} + "qor.exe");
    ASSERT_TRUE(opened.open) << opened.files->LastError();
    EXPECT_EQ(opened.ReadAll(), Pattern(600, seed));
  }
  // A path without a drive letter is expected to resolve on C:, the first lettered drive.
  Opened noLetter(LetteredDisk(), "QOR.EXE");
  EXPECT_EQ(noLetter.ReadAll(), Pattern(600, 1));
}

TEST(ImageSearch, GoesOnPastTheVolumesItCannotReadAndNamesEach) {
  ImageSearch search = Searched(LetteredDisk([](FatVolumeImage& c, FatVolumeImage& d) {
    // Zeroing the boot record of C: makes it unreadable; D: gets a folder entry whose first
    // cluster 0xFF0 is refused as pointing outside the FAT.
    std::fill_n(c.bytes.begin(), boot_record::Size, 0);
    d.AddEntry(d.Root(), "BAD", fat_dir::Directory, 0xFF0, 0);
  }));
  EXPECT_EQ(search.problem, "");
  // Only E: counts as searched, and each unreadable volume is reported with its letter and reason
  // in drive order, without stopping the search.
  EXPECT_EQ(search.volumesSearched, std::vector<std::string>{"E:"});
  EXPECT_EQ(Found(search), std::vector<std::string>{"E:\\QOR.EXE"});
  ASSERT_EQ(search.unreadable.size(), 2u);
  EXPECT_EQ(search.unreadable[0].drive + " " + search.unreadable[0].reason,
            "C: its boot sector is damaged (no jump to its boot code)");
  EXPECT_EQ(search.unreadable[1].drive + " " + search.unreadable[1].reason,
            "D: D:\\BAD: its cluster chain is damaged (it points outside the FAT)");
}

// Long names (with a checksum that fits), folders in folders, a deleted
// entry and a volume label.
FatVolumeImage NamedVolume() {
  FatVolumeImage volume(16);
  // The volume label entry is padded to 11 characters like an 8.3 name, and it must not be found
  // as a file.
  volume.AddEntry(volume.Root(), "DISK1      ", fat_dir::VolumeLabel, 0, 0);
  // COMMUN~1 lives in cluster 3 with the long name Communications, and OLD inside it lives in
  // cluster 4.
  const uint32_t comms = volume.AddFolder(volume.Root(), "COMMUN~1", 3, "Communications");
  const uint32_t old = volume.AddFolder(comms, "OLD", 4);
  volume.AddFile(comms, "QORDRI~1.EXE", Pattern(900), {8, 9}, "Qor Driver.exe");
  volume.AddFile(old, "QOR.EXE", Pattern(700, 5), {12, 13});
  // A second QOR.EXE in OLD, written and then deleted, must be skipped by searches.
  const std::size_t gone = volume.AddFile(old, "QOR.EXE", Pattern(100), {14});
  volume.Delete(gone);
  // A long name whose checksum is not its short entry's is no name of it.
  const std::size_t stale = volume.AddFile(comms, "OTHER.EXE", Pattern(10), {15}, "Stale.exe");
  // The entry just before OTHER.EXE's short entry is its long-name entry. Flipping every bit of
  // its checksum detaches Stale.exe from OTHER.EXE.
  volume.EntryAt(stale - fat_dir::Size)[fat_long_name::Checksum.offset] ^= 0xFF;
  return volume;
}

struct PathCase {
  const char* path;
  // The exact LastError text expected when the open fails; empty means the open must succeed.
  std::string error;  // empty: found
};

class ImagePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ImagePaths, MatchShortAndLongNamesIgnoringCase) {
  Opened opened(MbrDisk(NamedVolume().bytes), GetParam().path);
  EXPECT_EQ(opened.open, GetParam().error.empty());
  // LastError is compared only when the open failed, so a success is expected to report no error
  // text.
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

TEST(ImageSearch, FindsEveryCopyOnlyOnceByItsDosPathWithItsLongNamesSkippingDeletedEntries) {
  FatVolumeImage volume = NamedVolume();
  // A folder that holds its own parent: the walk must not go round.
  const uint32_t loop = volume.AddFolder(3, "LOOP", 16);
  volume.AddEntry(loop, "BACK", fat_dir::Directory, 3, 0);
  ImageSearch search = Searched(volume.bytes);
  EXPECT_EQ(search.problem, "");
  EXPECT_EQ(search.volumesSearched, std::vector<std::string>{"A:"});
  EXPECT_TRUE(search.unreadable.empty());
  // The deleted copy is skipped, and the long path is built from each step's long name where one
  // exists (OLD has none). The cyclic BACK must give no second find and no unreadable entry.
  EXPECT_EQ(Found(search), std::vector<std::string>{"A:\\COMMUN~1\\OLD\\QOR.EXE (A:\\Communications\\OLD\\QOR.EXE)"});
  // The search name can be a long name, and the result still leads with the 8.3 path.
  EXPECT_EQ(Found(Searched(volume.bytes, "qor driver.exe")),
            std::vector<std::string>{"A:\\COMMUN~1\\QORDRI~1.EXE (A:\\Communications\\Qor Driver.exe)"});
}

// Folders one in another from `parent`, each of the 8.3 names given, in
// one cluster each from `first` on; returns the last.
uint32_t FolderLine(FatVolumeImage& volume, uint32_t parent, uint32_t first, const std::vector<std::string>& names) {
  // Each folder goes in the cluster after the previous one's, and becomes the parent of the next.
  for (const std::string& name : names) parent = volume.AddFolder(parent, name, first++);
  return parent;
}

TEST(ImageSearch, PassesOverFoldersNoDosPathNamesAndCountsThem) {
  FatVolumeImage volume(16);
  // \ABCDEFGH.IJK four times and \ABCDEFG: 60 characters; \ABC makes 64.
  std::vector<std::string> names(4, "ABCDEFGH.IJK");
  names.push_back("ABCDEFG");
  const uint32_t at60 = FolderLine(volume, volume.Root(), 40, names);
  // Folders take clusters 40 to 44 and ABC takes 45; the three files use 60, 61 and 62. The
  // cluster numbers are kept apart so no two entries share storage.
  volume.AddFile(FolderLine(volume, at60, 45, {"ABC"}), "QOR.EXE", Pattern(100), {60});
  // One character more: passed over, and the folders in it not even seen.
  volume.AddFile(FolderLine(volume, at60, 46, {"ABCD", "X", "Y"}), "QOR.EXE", Pattern(100), {61});
  // "\ABCE" is also 65 characters, which gives the second folder passed over.
  volume.AddFile(FolderLine(volume, at60, 49, {"ABCE"}), "QOR.EXE", Pattern(100), {62});
  const ImageSearch search = Searched(volume.bytes);
  EXPECT_EQ(Found(search), std::vector<std::string>{"A:\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\"
                                                    "ABCDEFG\\ABC\\QOR.EXE"});
  // Folders passed over are counted, not reported as unreadable.
  EXPECT_EQ(search.foldersPassedOver, 2);
  EXPECT_TRUE(search.unreadable.empty());
}

// \COMM holds FOO.BIN, whose long name is QOR.EXE, then the real QOR.EXE.
FatVolumeImage ShadowedVolume() {
  FatVolumeImage volume(12);
  const uint32_t comm = volume.AddFolder(volume.Root(), "COMM", 3);
  // FOO.BIN in clusters 10 and 11 has the long name QOR.EXE, and then the real QOR.EXE follows in
  // clusters 12 and 13.
  volume.AddFile(comm, "FOO.BIN", Pattern(600, 9), {10, 11}, "QOR.EXE");
  volume.AddFile(comm, "QOR.EXE", Pattern(700, 5), {12, 13});
  return volume;
}

TEST(ImagePaths, ALargeFolderIsReadInFewReadsForEachNameAndAChangeInItIsSeen) {
  // \BIG: 1000 entries in 63 clusters that follow one another.
  FatVolumeImage volume(16);
  // 63 clusters of 512 bytes hold 1008 entry slots. The 1000 names fill slots 0 to 999, and slot
  // 1000 stays zeroed.
  std::vector<uint32_t> chain(63);
  std::iota(chain.begin(), chain.end(), 40);
  volume.Chain(chain);
  volume.AddEntry(volume.Root(), "BIG", fat_dir::Directory, 40, 0);
  for (int i = 0; i < 1000; ++i) {
    uint8_t* entry = volume.EntryAt(volume.ClusterAt(40) + static_cast<std::size_t>(i) * fat_dir::Size);
    Put(entry, fat_dir::Name, Name83("F" + std::to_string(i) + ".BIN"));
  }
  // Slot 1000's offset in the volume. The first pass must fail on its zeroed name byte; the second
  // puts QOR.EXE there and must find it.
  const std::size_t last = volume.ClusterAt(40) + 1000 * fat_dir::Size;
  for (const bool added : {false, true}) {
    if (added) {
      // The new file's data goes in cluster 200, outside the folder's clusters 40 to 102, so its
      // reads do not count as folder reads.
      volume.Chain({200});
      Put(volume.EntryAt(last), fat_dir::Name, Name83("QOR.EXE"));
      fat_dir::PutFirstCluster(volume.EntryAt(last), 200);
      Put(volume.EntryAt(last), fat_dir::FileSize, 100);
    }
    // A new Opened is built on each pass, so the second pass sees the changed bytes.
    Opened opened(volume.bytes, "\\BIG\\QOR.EXE");
    EXPECT_EQ(opened.open, added) << opened.files->LastError();
    // Only reads starting within the folder's bytes are counted. Reading in doubling runs, 1 + 1 +
    // 2 + 4 + 8 + 16 = 32 sectors and then the remaining 31 in one read, keeps a 63-cluster folder
    // to 7 reads.
    const auto inFolder = std::count_if(opened.host.reads.begin(), opened.host.reads.end(), [&](const FileAccess& r) {
      return r.offset >= static_cast<int64_t>(volume.ClusterAt(40)) && r.offset <= static_cast<int64_t>(last);
    });
    EXPECT_LE(inFolder, 7);  // 1, 1, 2, 4, 8 and 16 sectors, then the rest
  }
}

TEST(ImagePaths, AnEightThreeNameWinsOverALongName) {
  const FatVolumeImage volume = ShadowedVolume();
  // The exact 8.3 entry QOR.EXE wins over FOO.BIN's long name, although FOO.BIN comes first in the
  // folder.
  EXPECT_EQ(Opened(volume.bytes, "\\COMM\\QOR.EXE").ReadAll(), Pattern(700, 5));
  EXPECT_EQ(Opened(volume.bytes, "\\COMM\\FOO.BIN").ReadAll(), Pattern(600, 9));
  // The search lists only the file whose 8.3 name matches; FOO.BIN is not found through its long
  // name.
  EXPECT_EQ(Found(Searched(volume.bytes)), std::vector<std::string>{"A:\\COMM\\QOR.EXE"});
}

TEST(ImagePaths, ThatReachTwoEntriesAreRefusedNamingEach) {
  // Two entries of one 8.3 name: one path, listed once, that opens neither.
  FatVolumeImage twice = ShadowedVolume();
  // A second short entry named QOR.EXE in \COMM (cluster 3).
  twice.AddFile(3, "QOR.EXE", Pattern(100), {14});
  Opened sameName(twice.bytes, "\\COMM\\qor.exe");
  EXPECT_FALSE(sameName.open);
  EXPECT_EQ(sameName.files->LastError(),
            "A:\\COMM\\qor.exe: is ambiguous: entries 5 (QOR.EXE) and 6 (QOR.EXE) of A:\\COMM match it");
  // The search still lists the shared path once, because both finds would print the same.
  EXPECT_EQ(Found(Searched(twice.bytes)), std::vector<std::string>{"A:\\COMM\\QOR.EXE"});

  // Two long names alike: each file has a path of its own.
  FatVolumeImage alike(12);
  alike.AddFile(alike.Root(), "QORDRI~1.EXE", Pattern(100), {5}, "Qor Driver.exe");
  alike.AddFile(alike.Root(), "QORDRI~2.EXE", Pattern(100), {6}, "QOR DRIVER.EXE");
  Opened longName(alike.bytes, "qor driver.exe");
  EXPECT_EQ(longName.files->LastError(),
            "A:\\qor driver.exe: is ambiguous: entries 3 (QORDRI~1.EXE) and 6 (QORDRI~2.EXE) of A:\\ match it");
  EXPECT_EQ(
      Found(Searched(alike.bytes, "Qor Driver.exe")),
      (std::vector<std::string>{"A:\\QORDRI~1.EXE (A:\\Qor Driver.exe)", "A:\\QORDRI~2.EXE (A:\\QOR DRIVER.EXE)"}));
}

// Folders in the root, each with a cluster of its own that chains into one
// tail shared by all: every cluster holds deleted entries only.
FatVolumeImage SharedTailVolume(uint32_t folders, uint32_t tail) {
  FatVolumeImage volume(16);
  // Folders take clusters 10 to 9 + folders, and the tail starts right after them. With 100
  // folders and a 200-cluster tail, the tail is clusters 110 to 309.
  const uint32_t tailAt = 10 + folders;
  for (uint32_t i = 0; i < folders; ++i) {
    volume.AddEntry(volume.Root(), "F" + std::to_string(100 + i), fat_dir::Directory, 10 + i, 0);
    // Each folder's single cluster points into the same tail start, which makes the tail shared by
    // every folder.
    volume.SetFat(10 + i, tailAt);
  }
  std::vector<uint32_t> chain;
  for (uint32_t c = tailAt; c < tailAt + tail; ++c) chain.push_back(c);
  volume.Chain(chain);
  // Every slot is filled with deleted entries, so no end-of-folder mark stops a walk early and
  // each folder reaches the tail.
  for (uint32_t c = 10; c < tailAt + tail; ++c) volume.DeleteFreeSlots(c);
  return volume;
}

std::size_t BytesServed(const MemoryFileServices& host) {
  // Sums the byte counts of every read logged by the host.
  return std::accumulate(host.reads.begin(), host.reads.end(), std::size_t{0},
                         [](std::size_t sum, const FileAccess& read) { return sum + read.count; });
}

TEST(ImageSearch, WalksNoClusterTwiceAndTakesFoldersThatShareOneForDamage) {
  MemoryFile image{0, SharedTailVolume(100, 200).bytes};
  MemoryFileServices host(image);
  ImageSearch search = SearchImage(host, "hd.img", "QOR.EXE");
  // Once one folder runs into another's clusters, the whole volume is taken as unreadable, not
  // searched in part.
  EXPECT_TRUE(search.volumesSearched.empty());
  ASSERT_EQ(search.unreadable.size(), 1u);
  // F100 walks the tail first; F101 reaches clusters already walked and is reported.
  EXPECT_EQ(search.unreadable[0].reason,
            "A:\\F101: its cluster chain is damaged (it runs into another folder's clusters)");
  // The boot sector, the FAT, the root, two folders and the tail once:
  // not the tail for each folder.
  EXPECT_LT(BytesServed(host), std::size_t{(200 + 100) * 512});
}

TEST(ImageSearch, CountsEveryEntryReadDeletedOnesToo) {
  // Sixteen folders of 4096 clusters, each full of deleted entries: 2^20
  // entries and 2^16 clusters walked.
  FatVolumeImage volume(32);
  for (uint32_t folder = 0; folder < 16; ++folder) {
    // Folder k takes clusters 3 + 4096k to 3 + 4096k + 4095, so the 16 chains run back to back
    // from cluster 3.
    const uint32_t first = 3 + folder * 4096;
    std::vector<uint32_t> chain(4096);
    std::iota(chain.begin(), chain.end(), first);
    volume.Chain(chain);
    volume.AddEntry(volume.Root(), "F" + std::to_string(10 + folder), fat_dir::Directory, first, 0);
  }
  // Deleted slots fill every one of the 65536 clusters. With 16 entries per cluster that gives
  // 2^20 entries, all counted against the search's limit even though none is live.
  for (uint32_t c = 3; c < 3 + 16 * 4096; ++c) volume.DeleteFreeSlots(c);
  ImageSearch search = Searched(volume.bytes);
  ASSERT_EQ(search.unreadable.size(), 1u);
  // Running past the limit yields one unreadable volume with this reason, not a partial result.
  EXPECT_EQ(search.unreadable[0].reason, "has more folder entries than a search can walk");
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// The driver volume of VolumeWithDriver(16), changed by `damage`, on an MBR disk.
Bytes DamagedDisk(const std::function<void(FatVolumeImage&)>& damage) {
  // In this volume \COMM is cluster 3, and QOR.EXE is 1300 bytes chained 10, 11, 20, the clusters
  // the damage cases bend.
  FatVolumeImage volume = VolumeWithDriver(16);
  damage(volume);
  return MbrDisk(volume.bytes);
}

// The entry in `slot` of \COMM (cluster 3): the dot entries, then QOR.EXE
// in slot 2 and whatever a test adds after it.
uint8_t* CommEntry(FatVolumeImage& volume, std::size_t slot) {
  // With 16 entries to a 512-byte cluster, slots 0 and 1 are the dot entries.
  return volume.EntryAt(volume.ClusterAt(3) + slot * fat_dir::Size);
}

void SetSize(FatVolumeImage& volume, uint32_t size) { Put(CommEntry(volume, 2), fat_dir::FileSize, size); }

struct DamageCase {
  const char* name;
  std::function<Bytes()> image;
  std::string error;
};

class DamagedImages : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedImages, AreRefusedWithAReasonAndNeverWritten) {
  // Opens read-write, so any check that ran only on writes would be missed. The host must log no
  // writes at all, whatever the failure.
  Opened opened(GetParam().image(), "C:\\COMM\\QOR.EXE", OpenMode::ReadWrite);
  EXPECT_FALSE(opened.open);
  EXPECT_EQ(opened.files->LastError(), GetParam().error);
  EXPECT_TRUE(opened.host.writes.empty());
}

// Prefix shared by every chain error of the driver file; each case appends its cause.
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
                          // The file's third cluster becomes 3, the cluster holding \COMM itself.
                          v.Chain({10, 11, 3});
                        }); },
                   Chain + "(it runs through its own folder)"},
        DamageCase{"FolderLoops",
                   [] {
                     return DamagedDisk([](FatVolumeImage& v) {
                       // The driver is deleted and its size zeroed so only \COMM is at fault.
                       // Cluster 3's FAT entry points to itself, and the deleted slots keep the
                       // walk going.
                       SetSize(v, 0), CommEntry(v, 2)[fat_dir::Name.offset] = fat_dir::Deleted, v.DeleteFreeSlots(3),
                                                   v.SetFat(3, 3);
                     });
                   },
                   "C:\\COMM: its cluster chain is damaged (it loops)"},
        DamageCase{"FolderNeverEnds",
                   [] {
                     return DamagedDisk([](FatVolumeImage& v) {
                       CommEntry(v, 2)[fat_dir::Name.offset] = fat_dir::Deleted;
                       // 1 + 4200 clusters of deleted entries hold 67216 slots, past the 65536
                       // entries FAT allows a folder.
                       std::vector<uint32_t> chain{3};
                       for (uint32_t c = 1000; c < 5200; ++c) chain.push_back(c);
                       v.Chain(chain);
                       for (uint32_t c : chain) v.DeleteFreeSlots(c);
                     });
                   },
                   "C:\\COMM: the folder never ends"},
        DamageCase{
            "ZeroBytesPerSector",
            [] { return DamagedDisk([](FatVolumeImage& v) { Put(v.bytes.data(), fat_boot::BytesPerSector, 0); }); },
            "drive C: its boot sector is damaged (bytes per sector 0)"},
        DamageCase{
            "ZeroSectorsPerCluster",
            [] { return DamagedDisk([](FatVolumeImage& v) { Put(v.bytes.data(), fat_boot::SectorsPerCluster, 0); }); },
            "drive C: its boot sector is damaged (sectors per cluster 0)"},
        DamageCase{"AbsurdVolumeSize",
                   [] {
                     return DamagedDisk([](FatVolumeImage& v) {
                       // TotalSectors16 of 0 sends the size to the 32-bit field, which is set to
                       // its maximum, far past the partition.
                       Put(v.bytes.data(), fat_boot::TotalSectors16, 0),
                           Put(v.bytes.data(), fat_boot::TotalSectors32, ~0u);
                     });
                   },
                   "drive C: its boot sector is damaged (a size beyond the volume's end)"},
        DamageCase{
            "AbsurdFatSize",
            [] { return DamagedDisk([](FatVolumeImage& v) { Put(v.bytes.data(), fat_boot::FatSectors16, 0xFFFF); }); },
            "drive C: its boot sector is damaged (no room for any cluster)"},
        DamageCase{"PartitionsOverlap",
                   [] {
                     Bytes disk = MbrDisk(VolumeWithDriver(16).bytes);
                     // A second FAT16 partition at sector 100 for 10 sectors collides with the
                     // first, and the error gives both 1-based numbers.
                     SetPartition(disk, 0, 1, mbr_entry::Fat16, 100, 10);
                     return disk;
                   },
                   "its partition table is damaged (partitions 1 and 2 overlap)"},
        DamageCase{"PartitionPastTheEnd",
                   [] {
                     Bytes disk = MbrDisk(VolumeWithDriver(16).bytes);
                     // One sector more than the volume's 8192 runs past the disk's last sector.
                     SetPartition(disk, 0, 0, mbr_entry::Fat16, MbrDiskVolumeSector, 8193);
                     return disk;
                   },
                   "its partition table is damaged (partition 1 lies past the end of the disk)"},
        DamageCase{"ExtendedChainLoops",
                   [] {
                     Bytes disk = MbrDisk(VolumeWithDriver(16).bytes);
                     // Adds 40 sectors at the end for an extended partition; `ext` is its first
                     // sector.
                     disk.resize(disk.size() + 40 * 512);
                     const uint32_t ext = static_cast<uint32_t>(disk.size() / 512) - 40;
                     SetPartition(disk, 0, 1, mbr_entry::ExtendedLba, ext, 40);
                     // Each EBR's link is counted from the extended partition's start. The EBR at
                     // ext + 10 links again to ext + 10, itself, which closes the loop.
                     SetPartition(disk, ext, 1, mbr_entry::Extended, 10, 30);
                     SetPartition(disk, ext + 10, 1, mbr_entry::Extended, 10, 30);
                     return disk;
                   },
                   "its partition table is damaged (its extended partition loops)"},
        DamageCase{"VhdTablePastTheEnd",
                   [] {
                     Bytes image = DynamicVhd(MbrDisk(VolumeWithDriver(16).bytes));
                     // The first table entry sends block 0 to a sector far past the file's end.
                     // The test expects the open to fail on it.
                     Put(image.data() + DynamicVhdTableAt, vhd_table::Entry(0), 0x00FFFFFF);
                     return image;
                   },
                   "its block table points past the end of the file"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClaimCase {
  const char* name;
  // Clusters 30 and 31 hold a second file in \COMM's slot 3, so damage can be routed through
  // another file's chain.
  std::function<void(FatVolumeImage&)> damage;  // to the driver's volume, with \COMM\OTHER.TXT in 30 and 31
  std::string error;                            // empty: written
  // 1060 + 240 = 1300, so the write covers the file's last 240 bytes, all in its third cluster.
  int64_t writeAt = 1300 - 240;                 // in the third cluster, 20
};

class ClaimedClusters : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimedClusters, AreNeitherLockedForTheSaveNorWritten) {
  const ClaimCase& c = GetParam();
  Opened opened(DamagedDisk([&](FatVolumeImage& v) {
                  v.AddFile(3, "OTHER.TXT", Pattern(1000, 3), {30, 31});
                  if (c.damage) c.damage(v);
                }),
                "C:\\COMM\\QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  // Lock and write must fail with the same text, so the clusters are checked at lock time as well
  // as when writing.
  EXPECT_EQ(opened.files->Lock(c.writeAt, 240) ? "" : opened.files->LastError(), c.error);
  const Bytes block(240, 0x5A);
  const bool written = opened.files->Seek(c.writeAt) && opened.files->Write(block.data(), block.size());
  EXPECT_EQ(written ? "" : opened.files->LastError(), c.error);
  // A case that expects an error must leave the log of writes empty, and one that expects success
  // must write.
  EXPECT_EQ(opened.host.writes.empty(), !c.error.empty());
}

const std::string Shares =
    "C:\\COMM\\QOR.EXE: shares its clusters with another file (run a disk check on the image first)";
const std::string FolderShares =
    "C:\\COMM\\QOR.EXE: its folder shares its clusters with another file (run a disk check on the image first)";
// Where another entry of \COMM starts, or its first cluster's FAT entry points.
void OtherStartsAt(FatVolumeImage& v, uint32_t cluster) { fat_dir::PutFirstCluster(CommEntry(v, 3), cluster); }

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimedClusters,
    ::testing::Values(
        ClaimCase{"NoneButItsOwn", {}, ""},
        ClaimCase{"AnEntryAtTheWrittenCluster", [](FatVolumeImage& v) { OtherStartsAt(v, 20); }, Shares},
        // Its chain runs on through the file's, into the written cluster.
        ClaimCase{"AnEntryAtTheFirstCluster", [](FatVolumeImage& v) { OtherStartsAt(v, 10); }, Shares},
        ClaimCase{"AFolderAtTheWrittenCluster",
                  [](FatVolumeImage& v) { v.AddEntry(v.Root(), "X", fat_dir::Directory, 20, 0); }, Shares},
        ClaimCase{"AChainSplicedIntoTheWrittenCluster", [](FatVolumeImage& v) { v.SetFat(31, 20); }, Shares},
        ClaimCase{"AChainSplicedInBeforeIt", [](FatVolumeImage& v) { v.SetFat(30, 11); }, Shares},
        ClaimCase{"AnEntryAtAClusterPastTheWrite", [](FatVolumeImage& v) { OtherStartsAt(v, 20); }, "", 100},
        ClaimCase{"AnEntryAtTheFoldersCluster", [](FatVolumeImage& v) { OtherStartsAt(v, 3); }, FolderShares},
        ClaimCase{"AChainSplicedIntoTheFoldersCluster", [](FatVolumeImage& v) { v.SetFat(31, 3); }, FolderShares},
        // One folder under two names: the entry written is still its own.
        ClaimCase{"TheFolderUnderAnotherName",
                  [](FatVolumeImage& v) { v.AddEntry(v.Root(), "COMM2", fat_dir::Directory, 3, 0); }, ""},
        // A file no DOS path names still claims its clusters.
        ClaimCase{"AFileTooDeepForDosAtTheWrittenCluster",
                  [](FatVolumeImage& v) {
                    // Eight "\ABCDEFGH" steps are 72 characters, past the 64 a DOS path may have,
                    // yet the entry's claim on cluster 20 still counts.
                    const uint32_t deep = FolderLine(v, v.Root(), 40, std::vector<std::string>(8, "ABCDEFGH"));
                    v.AddEntry(deep, "CLAIMS.TXT", 0, 20, 512);
                  },
                  Shares},
        ClaimCase{"AFolderTooDeepForDosDamaged",
                  [](FatVolumeImage& v) {
                    // Seven steps are 63 characters, so BAD at the eighth level has no DOS path.
                    // Its error shortens the path and gives its first cluster, 0xFFF0 = 65520.
                    const uint32_t deep = FolderLine(v, v.Root(), 40, std::vector<std::string>(7, "ABCDEFGH"));
                    v.AddEntry(deep, "BAD", fat_dir::Directory, 0xFFF0, 0);
                  },
                  "C:\\...\\BAD (at cluster 65520): its cluster chain is damaged (it points outside the FAT)"},
        // What the volume holds cannot be known: nothing is written.
        ClaimCase{"AFolderElsewhereDamaged",
                  [](FatVolumeImage& v) { v.AddEntry(v.Root(), "BAD", fat_dir::Directory, 0xFFF0, 0); },
                  "C:\\BAD: its cluster chain is damaged (it points outside the FAT)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// On MbrDisk(FatVolumeImage(16)) cluster 10 starts a 4096-byte VHD block
// (DiskOffsetOf), and cluster 9 ends the one before.

// A container around a disk, and where a disk byte lies in it, read from
// the container's own tables.
struct ContainerKind {
  const char* name;
  Bytes (*build)(const Bytes& disk);
  int64_t (*imageOffsetOf)(const Bytes& image, int64_t diskOffset);
};

int64_t VdiOffsetOf(const Bytes& image, int64_t diskOffset) {
  // The map entry for the disk block gives the block's index in the data area. Its place is
  // DataOffset + index × block size, plus the offset within the block.
  const uint32_t index = Get(image.data() + VdiMapAt, vdi_map::Entry(diskOffset / VdiBlockSize));
  return Get(image.data(), vdi_header::DataOffset) + int64_t{index} * VdiBlockSize + diskOffset % VdiBlockSize;
}

int64_t VmdkOffsetOf(const Bytes& image, int64_t diskOffset) {
  // The grain directory entry names the sector of a grain table, and that table's entry names the
  // grain's first sector.
  const int64_t grainBytes = VmdkGrainSectors * Sector;
  const int64_t grain = diskOffset / grainBytes;
  auto entry = [&](int64_t sector, int64_t index) {
    return int64_t{Get(image.data() + sector * Sector, image::FieldLe32{index * 4})};
  };
  const int64_t table = entry(VmdkDirectorySector, grain / VmdkEntriesPerTable);
  return entry(table, grain % VmdkEntriesPerTable) * Sector + diskOffset % grainBytes;
}

const ContainerKind Containers[] = {
    {"Raw", [](const Bytes& disk) { return disk; }, [](const Bytes&, int64_t offset) { return offset; }},
    {"DynamicVhd", [](const Bytes& disk) { return DynamicVhd(disk); },
     [](const Bytes& image, int64_t diskOffset) {
       // The table entry gives the block's sector, and each block begins with a sector bitmap, so
       // data start that many bytes later.
       const int64_t block = diskOffset / DynamicVhdBlockSize;
       const int64_t sector = Get(image.data() + DynamicVhdTableAt, vhd_table::Entry(block));
       return sector * image::vhd::SectorSize + vhd_table::BitmapBytes(DynamicVhdBlockSize) +
              diskOffset % DynamicVhdBlockSize;
     }},
    {"DynamicVdi", [](const Bytes& disk) { return Vdi(disk); }, VdiOffsetOf},
    {"StaticVdi", [](const Bytes& disk) { return Vdi(disk, vdi_header::Static); }, VdiOffsetOf},
    {"SparseVmdk", [](const Bytes& disk) { return SparseVmdk(disk); }, VmdkOffsetOf},
};

class ImageWrites : public ::testing::TestWithParam<ContainerKind> {};

TEST_P(ImageWrites, ChangeOnlyTheMappedBytesAndTheEntrysTimeAndArchiveBit) {
  const ContainerKind& container = GetParam();
  FatVolumeImage volume(16);
  const std::vector<uint32_t> chain{9, 10, 30};
  const std::size_t entry = volume.AddFile(volume.Root(), "QOR.EXE", Pattern(1300), chain);
  const Bytes disk = MbrDisk(volume.bytes);
  // The container is built once and kept as `before`, and is then compared byte for byte with the
  // image after the writes.
  const Bytes before = container.build(disk);
  Opened opened(before, "QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();

  // Across clusters 9 and 10 (and the containers' blocks), then across 10 and 30.
  const Bytes block = Pattern(240, 99);
  std::set<int64_t> expected;
  // Writing at 400 covers bytes 400 to 639, across clusters 9 and 10 at 512. Writing at 900 covers
  // 900 to 1139, across 10 and 30 at 1024.
  for (int64_t at : {400, 900}) {
    ASSERT_TRUE(opened.files->Seek(at) && opened.files->Write(block.data(), block.size())) << opened.files->LastError();
    for (int64_t i = at; i < at + 240; ++i) {
      // File byte i lies in chain[i / 512] at i % 512; for example, byte 600 maps to cluster 10,
      // offset 88.
      const int64_t mapped = DiskOffsetOf(chain[static_cast<std::size_t>(i / 512)], i % 512);
      // A byte already equal to the written value does not change, so only the differing bytes are
      // expected in the set.
      if (before[static_cast<std::size_t>(container.imageOffsetOf(before, mapped))] != block[i - at]) {
        expected.insert(container.imageOffsetOf(before, mapped));
      }
    }
  }
  // `entry` is the driver's entry offset within the volume, and the volume starts at
  // MbrDiskVolumeSector on the disk.
  const int64_t entryAt = container.imageOffsetOf(before, static_cast<int64_t>(MbrDiskVolumeSector * Sector + entry));
  // Only the attribute byte and the two write-stamp fields may change in the entry.
  expected.insert(entryAt + fat_dir::Attributes.offset);
  for (const image::FieldLe16 field : {fat_dir::WriteTime, fat_dir::WriteDate}) {
    for (int64_t byte = field.offset; byte < field.End(); ++byte) expected.insert(entryAt + byte);
  }
  const Bytes& after = opened.image.tail;
  EXPECT_EQ(ChangedOffsets(before, after), expected);
  const uint8_t* stamped = after.data() + entryAt;
  // The entry's attributes must become exactly Archive, so the write sets that bit and adds no
  // other.
  EXPECT_EQ(Get(stamped, fat_dir::Attributes), fat_dir::Archive);
  EXPECT_EQ(Get(stamped, fat_dir::WriteTime), Stamp.time);
  EXPECT_EQ(Get(stamped, fat_dir::WriteDate), Stamp.date);

  Bytes expectedFile = Pattern(1300);
  std::copy(block.begin(), block.end(), expectedFile.begin() + 400);
  std::copy(block.begin(), block.end(), expectedFile.begin() + 900);
  EXPECT_EQ(opened.ReadAll(), expectedFile);
}

INSTANTIATE_TEST_SUITE_P(EachContainer, ImageWrites, ::testing::ValuesIn(Containers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageWrites, IntoAnUnallocatedVhdBlockAreRefusedBeforeAnyByteIsWritten) {
  FatVolumeImage volume(16);
  // Clusters 10 to 17 fill one VHD block, left unallocated by their zeros.
  Bytes data = Pattern(10 * 512);
  // Bytes 512 to 4607 (clusters 10 to 17) are zero, one 4096-byte VHD block that the builder
  // leaves unallocated.
  std::fill(data.begin() + 512, data.begin() + 9 * 512, 0);
  std::vector<uint32_t> chain{9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  volume.AddFile(volume.Root(), "QOR.EXE", data, chain);
  Opened opened(DynamicVhd(MbrDisk(volume.bytes)), "QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  EXPECT_EQ(opened.ReadAll(), data);

  const Bytes block(240, 0x42);
  // The write at 400 starts in cluster 9, which is allocated. It must still fail as a whole, with
  // no part written to cluster 9.
  EXPECT_FALSE(opened.files->Seek(400) && opened.files->Write(block.data(), block.size()));
  EXPECT_EQ(opened.files->LastError(),
            "the image has no room allocated there (a dynamic VHD block that is not allocated)");
  EXPECT_TRUE(opened.host.writes.empty());
}

// The driver at \QOR.EXE in clusters 9, 10 and 30 of a FAT16 disk.
Bytes DriverDisk() {
  FatVolumeImage volume(16);
  volume.AddFile(volume.Root(), "QOR.EXE", Pattern(1300), {9, 10, 30});
  return MbrDisk(volume.bytes);
}

TEST(ImageWrites, WhereADynamicVhdsTableGivesTheBlockAPlaceNotItsOwnAreRefused) {
  const Bytes vhd = DynamicVhd(DriverDisk());
  const uint8_t* table = vhd.data() + DynamicVhdTableAt;
  // With 4096-byte blocks, the write at 900 starts in cluster 10, the first byte of this block.
  const int64_t block = DiskOffsetOf(10, 0) / DynamicVhdBlockSize;  // the write at 900 starts in it
  int64_t unused = 0;
  while (Get(table, vhd_table::Entry(unused)) != vhd_table::Unallocated) ++unused;
  const std::string two = "its VHD block table gives blocks " + std::to_string(std::min(block, unused)) + " and " +
                          std::to_string(std::max(block, unused)) + " one place in the file";
  const std::string onTable =
      "its VHD block table places block " + std::to_string(block) + " over its own header or table";
  // First case: the unused entry gets the written block's sector, so two blocks share one place.
  // Second case: the written block moves to sector 3, over the file's own structures.
  for (const auto& [entry, sector, error] : {std::tuple{unused, -1, two}, std::tuple{block, 3, onTable}}) {
    Bytes image = vhd;
    // sector -1 means to copy the written block's current place.
    const uint32_t place = sector < 0 ? Get(table, vhd_table::Entry(block)) : static_cast<uint32_t>(sector);
    Put(image.data() + DynamicVhdTableAt, vhd_table::Entry(entry), place);
    Opened opened(image, "QOR.EXE", OpenMode::ReadWrite);
    ASSERT_TRUE(opened.open) << opened.files->LastError();
    const Bytes bytes(240, 0x42);
    EXPECT_FALSE(opened.files->Seek(900) && opened.files->Write(bytes.data(), bytes.size()));
    EXPECT_EQ(opened.files->LastError(), error);
    EXPECT_TRUE(opened.host.writes.empty());
  }
}

// The driver at \QOR.EXE in clusters 9, 10 and 30 of a FAT16 disk inside
// a container; `damage` changes the container's tables.
struct TableCase {
  const char* name;
  std::function<Bytes()> image;
  std::string error;  // met at the open, or else at the write at 900
};

// The block (and grain) the write at 900 lands in; and one of zeros.
const int64_t WrittenBlock = DiskOffsetOf(10, 0) / VdiBlockSize;
// The volume spans 8192 sectors from MbrDiskVolumeSector. This is the index of the disk's last
// block.
constexpr int64_t LastBlock = (MbrDiskVolumeSector + 8192) * 512 / VdiBlockSize - 1;

Bytes VdiWith(int64_t block, uint32_t entry) {
  Bytes vdi = Vdi(DriverDisk());
  Put(vdi.data() + VdiMapAt, vdi_map::Entry(block), entry);
  return vdi;
}

uint32_t VdiEntry(int64_t block) { return Get(Vdi(DriverDisk()).data() + VdiMapAt, vdi_map::Entry(block)); }

// The sparse VMDK with grain table entry `grain` (directory entry `table`
// when `directory`) set to `sector`.
Bytes VmdkWith(int64_t index, uint32_t sector, bool directory = false) {
  // For a grain, the directory entry gives the grain table's sector; for a directory entry, the
  // directory itself is changed. The index is split into table and entry at VmdkEntriesPerTable.
  Bytes vmdk = SparseVmdk(DriverDisk());
  const int64_t tableSector =
      directory ? VmdkDirectorySector
                : Get(vmdk.data() + VmdkDirectorySector * Sector, image::FieldLe32{index / VmdkEntriesPerTable * 4});
  const int64_t entry = directory ? index : index % VmdkEntriesPerTable;
  Put(vmdk.data() + tableSector * Sector, image::FieldLe32{entry * 4}, sector);
  return vmdk;
}

uint32_t VmdkGrainSector(int64_t grain) {
  // Reads the grain's current sector from an unchanged image, so a test can copy that place into
  // another entry.
  return static_cast<uint32_t>(VmdkOffsetOf(SparseVmdk(DriverDisk()), grain * VmdkGrainSectors * Sector) / Sector);
}

class ContainerTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(ContainerTables, ThatGiveTheBlockNoPlaceOfItsOwnAreRefusedBeforeAnyByteIsWritten) {
  Opened opened(GetParam().image(), "QOR.EXE", OpenMode::ReadWrite);
  const Bytes block(240, 0x42);
  // `written` is false when the open already fails, so one LastError check covers damage found at
  // open and damage found at the write.
  const bool written = opened.open && opened.files->Seek(900) && opened.files->Write(block.data(), block.size());
  EXPECT_FALSE(written);
  EXPECT_EQ(opened.files->LastError(), GetParam().error);
  EXPECT_TRUE(opened.host.writes.empty());
}

const std::string NoVdiBlock = "the image has no room allocated there (a VDI block that is not allocated)";
const std::string NoVmdkGrain = "the image has no room allocated there (a VMDK grain that is not allocated)";

INSTANTIATE_TEST_SUITE_P(
    Tables, ContainerTables,
    ::testing::Values(
        TableCase{"VdiBlockFree", [] { return VdiWith(WrittenBlock, vdi_map::Free); }, NoVdiBlock},
        TableCase{"VdiBlockOfZeros", [] { return VdiWith(WrittenBlock, vdi_map::Zero); }, NoVdiBlock},
        TableCase{"VdiBlocksShareAPlace", [] { return VdiWith(LastBlock, VdiEntry(WrittenBlock)); },
                  "its VDI block map gives blocks " + std::to_string(WrittenBlock) + " and " +
                      std::to_string(LastBlock) + " one place in the file"},
        TableCase{"VdiBlockPastTheEnd", [] { return VdiWith(0, 0x00FFFFFF); },
                  "its VDI block map points past the end of the file"},
        TableCase{"VdiMapOverItsHeader",
                  [] {
                    Bytes vdi = Vdi(DriverDisk());
                    Put(vdi.data(), vdi_header::MapOffset, 0);
                    return vdi;
                  },
                  "its VDI header places its block map over its header or its blocks"},
        // Entries of the disk's folders would lie off their own alignment.
        TableCase{"VdiBlocksOffASectorsStart",
                  [] {
                    Bytes vdi = Vdi(DriverDisk());
                    // Moving the data area 4 bytes off a sector boundary would make every 32-byte
                    // folder entry straddle its expected place.
                    Put(vdi.data(), vdi_header::DataOffset, Get(vdi.data(), vdi_header::DataOffset) + 4);
                    return vdi;
                  },
                  "its VDI header places its block map or its blocks off a sector's start"},
        TableCase{"VmdkGrainNotAllocated", [] { return VmdkWith(WrittenBlock, vmdk_grain::NotAllocated); },
                  NoVmdkGrain},
        TableCase{"VmdkZeroGrain", [] { return VmdkWith(WrittenBlock, vmdk_grain::ZeroGrain); }, NoVmdkGrain},
        TableCase{
            "VmdkGrainsShareAPlace", [] { return VmdkWith(LastBlock, VmdkGrainSector(WrittenBlock)); },
            "its VMDK grain tables give the place of grain " + std::to_string(WrittenBlock) + " to another grain too"},
        TableCase{"VmdkGrainOverATable",
                  [] { return VmdkWith(WrittenBlock, static_cast<uint32_t>(VmdkDirectorySector + 1)); },
                  "its VMDK grain table places grain " + std::to_string(WrittenBlock) + " over a grain table"},
        TableCase{"VmdkGrainOverItsDescriptor",
                  [] { return VmdkWith(WrittenBlock, static_cast<uint32_t>(VmdkDescriptorSector + 1)); },
                  "its VMDK grain table places grain " + std::to_string(WrittenBlock) +
                      " over its own header, descriptor or grain directory"},
        TableCase{"VmdkTablesShareAPlace",
                  [] {
                    const Bytes vmdk = SparseVmdk(DriverDisk());
                    const uint32_t table = Get(vmdk.data() + VmdkDirectorySector * Sector,
                                               image::FieldLe32{WrittenBlock / VmdkEntriesPerTable * 4});
                    // The last grain table's directory entry is set to the written grain's table
                    // sector, so two tables share one place in the file.
                    return VmdkWith(LastBlock / VmdkEntriesPerTable, table, true);
                  },
                  "its VMDK grain directory gives two grain tables one place in the file"},
        TableCase{"VmdkGrainPastTheEnd", [] { return VmdkWith(0, 0x00FFFFFF); },
                  "a VMDK grain lies past the end of the file"},
        TableCase{"VmdkAbsurdGrainSize",
                  [] {
                    Bytes vmdk = SparseVmdk(DriverDisk());
                    Put(vmdk.data(), vmdk_sparse::GrainSize, 3);
                    return vmdk;
                  },
                  "its VMDK header gives an absurd grain size"},
        TableCase{"VmdkDirectoryPastTheEnd",
                  [] {
                    Bytes vmdk = SparseVmdk(DriverDisk());
                    Put(vmdk.data(), vmdk_sparse::DirectoryOffset, 0xFFFFFFFF);
                    return vmdk;
                  },
                  "its VMDK grain directory lies past the end of the file"},
        TableCase{"VmdkWhoseChangesAreTracked",
                  [] {
                    Bytes vmdk = SparseVmdk(DriverDisk());
                    Put(vmdk.data(), vmdk_sparse::Version, vmdk_sparse::TrackedVersion);
                    return vmdk;
                  },
                  "a VMDK whose changes are tracked for backups (version 3) is only read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFileServices, LockTheWholeImageAndNeverGrowTheFile) {
  Opened opened(MbrDisk(VolumeWithDriver(12).bytes), "\\COMM\\QOR.EXE", OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open);
  // Any lock of file bytes becomes one host lock from 0 for the image's whole size, so the test
  // checks that a single lock was logged.
  EXPECT_TRUE(opened.files->Lock(1000, 240));
  ASSERT_EQ(opened.host.locks.size(), 1u);
  EXPECT_EQ(opened.host.locks[0].offset, 0);
  EXPECT_EQ(static_cast<int64_t>(opened.host.locks[0].count), opened.image.Size());

  const Bytes block(240, 1);
  // 1200 + 240 = 1440 runs past the 1300-byte file, and the write is refused whole instead of
  // writing its first 100 bytes.
  EXPECT_FALSE(opened.files->Seek(1300 - 100) && opened.files->Write(block.data(), block.size()));
  EXPECT_EQ(opened.files->LastError(), "a file inside a disk image cannot grow");
  EXPECT_TRUE(opened.host.writes.empty());
}

TEST(ImageFileServices, OpenAFileMarkedReadOnlyOnlyToRead) {
  FatVolumeImage volume = VolumeWithDriver(12);
  Put(CommEntry(volume, 2), fat_dir::Attributes, fat_dir::ReadOnly | fat_dir::Archive);
  EXPECT_TRUE(Opened(volume.bytes, "\\COMM\\QOR.EXE", OpenMode::Read).open);
  // Both modes that may write are refused for a read-only entry, while plain Read opens.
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
  // Every third cluster from 40000 on, so the chain's FAT entries span 160000 to 160708 bytes into
  // the FAT, far past its head.
  for (uint32_t c = 0; c < 60; ++c) chain.push_back(40000 + c * 3);
  volume.AddFile(comm, "QOR.EXE", Pattern(60 * 512), chain);
  Opened opened(volume.bytes, "\\COMM\\QOR.EXE");
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  Bytes last(1024);
  // Reads the last two sectors of the 30720-byte file, so the whole chain must be resolved.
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

namespace qor::testing {
namespace {

struct StampCase {
  int year, month, day, hour, minute, second;
  uint16_t date, time;
};

class DosStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(DosStamps, PackIntoTheEntrysDateAndTimeWithinWhatTheyHold) {
  const StampCase& c = GetParam();
  EXPECT_EQ(fat_dir::PackDate(c.year, c.month, c.day), c.date);
  EXPECT_EQ(fat_dir::PackTime(c.hour, c.minute, c.second), c.time);
}

INSTANTIATE_TEST_SUITE_P(Moments, DosStamps,
                         ::testing::Values(StampCase{1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
                                           StampCase{2024, 2, 29, 13, 45, 59, 0x585D, 0x6DBD},
                                           StampCase{2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
                                           // Beyond the years it holds, and a leap second.
                                           StampCase{1979, 6, 15, 12, 0, 60, 0x00CF, 0x601D},
                                           StampCase{2200, 6, 15, 12, 0, 1, 0xFECF, 0x6000}));

TEST(LayoutFields, AreWrittenInTheirOwnByteOrderAndWidth) {
  uint8_t bytes[12] = {};
  // The little-endian 32-bit value is stored low byte first (4, 3, 2, 1). The big-endian 64-bit
  // one at byte 4 is stored high byte first (5 to 12).
  Put(bytes, image::FieldLe32{0}, 0x01020304);
  Put(bytes, image::FieldBe64{4}, 0x05060708090A0B0C);
  EXPECT_EQ(Bytes(bytes, bytes + 12), (Bytes{4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Reads take a narrower width at the same offsets: the low two bytes give 0x0304, and the first
  // four of the big-endian run give 0x05060708.
  EXPECT_EQ(Get(bytes, image::FieldLe16{0}), 0x0304);
  EXPECT_EQ(Get(bytes, image::FieldBe32{4}), 0x05060708u);
}

}  // namespace
}  // namespace qor::testing
