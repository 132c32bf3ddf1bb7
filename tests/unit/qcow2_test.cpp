/*
 * Checks how qcow2 images are read and written through Opened, which opens DriverPath inside a
 * qcow2 image built over an MBR disk holding a FAT volume. Each parameterised suite builds the
 * image, lets its case's change function alter headers, L1/L2 entries, reference counts or
 * snapshot tables in q.bytes, and only then opens it, so every change must happen before Opened is
 * made. Readable cases compare ReadAll with Pattern(1300). Refused cases match LastError word for
 * word and require host.writes to stay empty. Accepted writes compare the set of changed image
 * offsets with the file's own bytes and its directory entry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "image_file_opened.h"
#include "qcow2_builder.h"

namespace qor::testing {
namespace {

// The driver lies in clusters 10, 11 and 20 of MbrDisk(FatVolumeImage(16)).
constexpr const char* DriverPath = "C:\\COMM\\QOR.EXE";

// Builds the qcow2 image of the disk made from VolumeWithDriver(16). The options let a case pick a
// version 2 header, or 16384-byte clusters (clusterBits 14) with extended L2 entries.
Qcow2Image DriverQcow2(Qcow2Options options = {}) { return Qcow2(MbrDisk(VolumeWithDriver(16).bytes), options); }

// Where the file's byte `at` (in its first two clusters) lies on the disk.
int64_t FileOnDisk(int64_t at) { return DiskOffsetOf(at < 512 ? 10 : 11, at % 512); }
// Gives the index of the qcow2 cluster of the disk that holds a file byte, which is the index of
// the L2 entry a case must change. For example, byte 600 lies at offset 88 of FAT cluster 11, and
// that disk offset divided by clusterSize gives the index.
int64_t DiskClusterOf(const Qcow2Image& q, int64_t at) { return FileOnDisk(at) / q.clusterSize; }

// One way of making the disk cluster under file byte 600 read as zeros; name becomes the suffix of
// the generated test name.
struct ZeroCase {
  const char* name;
  Qcow2Options options;
  std::function<void(Qcow2Image&)> change;  // makes the file's bytes 512 to 1023 read as zeros
};

class Qcow2Zeros : public ::testing::TestWithParam<ZeroCase> {};

// A 240-byte write at 600 covers bytes 600 to 839, all inside the zeroed range. It must fail with
// the advice to go through a raw copy, because no room is allocated to write into.
TEST_P(Qcow2Zeros, ReadAsZerosAndHaveNoRoomForAWrite) {
  Qcow2Image q = DriverQcow2(GetParam().options);
  GetParam().change(q);
  Opened opened(q.bytes, DriverPath, OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  Bytes expected = Pattern(1300);
  // Only bytes 512 to 1023 are expected as zeros, so a change that zeroed more of the disk, such
  // as FAT cluster 10 or 20, would fail the comparison.
  std::fill(expected.begin() + 512, expected.begin() + 1024, 0);
  EXPECT_EQ(opened.ReadAll(), expected);

  const Bytes block(240, 0x42);
  // The && skips Write when Seek fails. Either way the pair must fail, and LastError must then
  // hold the zero-cluster message.
  EXPECT_FALSE(opened.files->Seek(600) && opened.files->Write(block.data(), block.size()));
  EXPECT_EQ(opened.files->LastError(),
            "the image has no room allocated there (a qcow2 cluster that reads as zeros): make a raw copy with "
            "qemu-img convert -O raw hd.img hd-raw.img, edit that, then convert it back with qemu-img convert -O "
            "qcow2 hd-raw.img hd.img");
  // The refusal must come before any byte reaches the host image, not part way through a write.
  EXPECT_TRUE(opened.host.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, Qcow2Zeros,
    ::testing::Values(ZeroCase{"Unallocated", {}, [](Qcow2Image& q) { q.SetL2Entry(DiskClusterOf(q, 600), 0); }},
                      ZeroCase{"ZeroFlag",
                               {},
                               [](Qcow2Image& q) {
                                 const int64_t c = DiskClusterOf(q, 600);
                                 // Keeps the entry's offset and adds the flag that makes the
                                 // cluster read as zeros.
                                 q.SetL2Entry(c, q.L2Entry(c) | qcow2_table::ReadsAsZeros);
                               }},
                      ZeroCase{"ZeroSubcluster",
                               {.clusterBits = 14, .extendedL2 = true},
                               [](Qcow2Image& q) {
                                 // The index of the 512-byte subcluster where FAT cluster 11
                                 // starts is its offset inside the qcow2 cluster divided by 512,
                                 // which is 0 to 31 for 16384-byte clusters.
                                 const int sub = static_cast<int>(DiskOffsetOf(11, 0) % q.clusterSize / 512);
                                 // An extended L2 entry is two 64-bit words; the second, 8 bytes
                                 // in, holds the subcluster bitmap.
                                 const image::FieldBe64 bitmap{q.entryAt.at(DiskClusterOf(q, 600)) + 8};
                                 // Clears that subcluster's stored bit and sets its zero bit, so
                                 // only those 512 bytes read as zeros and the rest of the cluster
                                 // keeps its data.
                                 Put(q.bytes.data(), bitmap,
                                     (Get(q.bytes.data(), bitmap) & ~qcow2_table::SubclusterStored(sub)) |
                                         qcow2_table::SubclusterZero(sub));
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

class Qcow2Writes : public ::testing::TestWithParam<Qcow2Options> {};

// The locked write of 240 bytes at file offset 400 covers bytes 400 to 639 and crosses from FAT
// cluster 10 into 11. Besides those data bytes, only the directory entry's attributes byte and its
// write time and date may change.
TEST_P(Qcow2Writes, ChangeOnlyTheFilesBytesAndItsEntryInTheirClusters) {
  const Qcow2Image q = DriverQcow2(GetParam());
  Opened opened(q.bytes, DriverPath, OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  // Lock comes before Write; the refused cases below expect the refusal to show at Lock already.
  ASSERT_TRUE(opened.files->Lock(400, 240)) << opened.files->LastError();
  const Bytes block = Pattern(240, 99);
  ASSERT_TRUE(opened.files->Seek(400) && opened.files->Write(block.data(), block.size())) << opened.files->LastError();

  const Bytes driver = Pattern(1300);
  std::set<int64_t> expected;
  for (int64_t i = 400; i < 640; ++i) {
    // Positions where the new block equals the old pattern do not change on disk, so only
    // differing bytes are expected. Each one is mapped from file byte to disk offset to image
    // offset.
    if (driver[i] != block[i - 400]) expected.insert(q.ImageOffsetOf(FileOnDisk(i)));
  }
  // The file's directory entry is entry index 2, at byte 2 * fat_dir::Size of FAT cluster 3, the
  // folder.
  const int64_t entryAt = q.ImageOffsetOf(DiskOffsetOf(3, 2 * fat_dir::Size));
  expected.insert(entryAt + fat_dir::Attributes.offset);
  // Every byte from the start of WriteTime through the end of WriteDate is expected to differ.
  for (int64_t byte = fat_dir::WriteTime.offset; byte < fat_dir::WriteDate.End(); ++byte)
    expected.insert(entryAt + byte);
  // Compares the image as built with the image after the write, byte by byte.
  EXPECT_EQ(ChangedOffsets(q.bytes, opened.image.tail), expected);
  Bytes file = driver;
  std::copy(block.begin(), block.end(), file.begin() + 400);
  EXPECT_EQ(opened.ReadAll(), file);
}

// Covers a version 2 header, the default options, and 16384-byte clusters with extended L2
// entries.
INSTANTIATE_TEST_SUITE_P(Versions, Qcow2Writes,
                         ::testing::Values(Qcow2Options{.version = 2}, Qcow2Options{},
                                           Qcow2Options{.clusterBits = 14, .extendedL2 = true}));

// A change that must make a write at file offset 400 refused; error is the exact message expected
// from both Lock and Write.
struct RefusedCase {
  const char* name;
  std::function<void(Qcow2Image&)> change;
  std::string error;
};

// Replaces the whole incompatible-features word with bits rather than adding to it.
void SetIncompatible(Qcow2Image& q, uint64_t bits) { Put(q.bytes.data(), qcow2_header::IncompatibleFeatures, bits); }

// The entry of the disk cluster that the write at 400 starts in.
void ChangeEntry(Qcow2Image& q, const std::function<uint64_t(uint64_t)>& change) {
  // File byte 400 lies in FAT cluster 10.
  const int64_t cluster = DiskClusterOf(q, 400);
  q.SetL2Entry(cluster, change(q.L2Entry(cluster)));
}

// The image cluster the write at 400 starts in.
uint64_t Written(const Qcow2Image& q) { return static_cast<uint64_t>(q.clusterAt.at(DiskClusterOf(q, 400))); }

// Sets the L2 entry of a free disk cluster (FAT cluster 18, or another) in the written one's table.
void SetFreeEntry(Qcow2Image& q, uint64_t entry, uint32_t fatCluster = 18) {
  // The entry for free is written at the written cluster's entry address plus the difference of
  // their indexes times entrySize, so both entries must lie in one L2 table. For example, 3
  // clusters further on means 3 * entrySize bytes further on.
  const int64_t written = DiskClusterOf(q, 400), free = DiskOffsetOf(fatCluster, 0) / q.clusterSize;
  Put(q.bytes.data(), image::FieldBe64{q.entryAt.at(written) + (free - written) * q.entrySize}, entry);
}

// A snapshot whose own tables place the written cluster at disk cluster 5.
void AddSnapshotMapping(Qcow2Image& q, const std::string& name) {
  // Adds a new L2 table and a new L1 table. Slot 5 of the L2 holds Written with COPIED, and the
  // L1's single entry points at that L2, which makes an L1 of size 1.
  const int64_t l2 = AddCluster(q), l1 = AddCluster(q);
  Put(q.bytes.data(), image::FieldBe64{l2 + 5 * q.entrySize}, Written(q) | qcow2_table::Copied);
  Put(q.bytes.data(), image::FieldBe64{l1}, static_cast<uint64_t>(l2) | qcow2_table::Copied);
  AddSnapshots(q, {{name, l1, 1}});
}

uint32_t L1Size(const Qcow2Image& q) { return Get(q.bytes.data(), qcow2_header::L1Size); }

// Clears COPIED on every entry listed in entryAt. Sharing is then reported as plain sharing,
// without the MarkedAlone suffix that appears when the tables still claim the cluster.
void ClearCopied(Qcow2Image& q) {
  for (const auto& [cluster, place] : q.entryAt) q.SetL2Entry(cluster, q.L2Entry(cluster) & ~qcow2_table::Copied);
}

// Appended to a sharing message when the entries mark the cluster COPIED even though another
// mapping reaches it.
const std::string MarkedAlone =
    ", though its qcow2 tables mark it as its alone: qemu-img check -r all hd.img repairs them";
const std::string OverTables =
    "its qcow2 tables place a cluster of the disk over the image's own tables: qemu-img check hd.img tells more";

class Qcow2RefusedWrites : public ::testing::TestWithParam<RefusedCase> {};

// Each case must fail at Lock with its message, then fail the same way at Seek and Write, and
// leave host.writes empty.
TEST_P(Qcow2RefusedWrites, AreRefusedAtTheLockBeforeAnyByteIsWritten) {
  Qcow2Image q = DriverQcow2();
  GetParam().change(q);
  Opened opened(q.bytes, DriverPath, OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  EXPECT_FALSE(opened.files->Lock(400, 240));
  EXPECT_EQ(opened.files->LastError(), GetParam().error);
  const Bytes block(240, 0x42);
  EXPECT_FALSE(opened.files->Seek(400) && opened.files->Write(block.data(), block.size()));
  EXPECT_EQ(opened.files->LastError(), GetParam().error);
  EXPECT_TRUE(opened.host.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachReason, Qcow2RefusedWrites,
    ::testing::Values(
        RefusedCase{"Dirty", [](Qcow2Image& q) { SetIncompatible(q, qcow2_header::Dirty); },
                    "its qcow2 header marks it dirty (QEMU did not close it cleanly): qemu-img check -r all hd.img "
                    "repairs it"},
        RefusedCase{"Corrupt", [](Qcow2Image& q) { SetIncompatible(q, qcow2_header::Corrupt); },
                    "its qcow2 header marks it corrupt: qemu-img check -r all hd.img repairs it"},
        RefusedCase{"Autoclear", [](Qcow2Image& q) { Put(q.bytes.data(), qcow2_header::AutoclearFeatures, 1); },
                    "its qcow2 header sets autoclear features (persistent bitmaps), which a write here would leave "
                    "stale: qemu-img info hd.img lists the bitmaps, qemu-img bitmap --remove hd.img NAME removes one"},
        RefusedCase{"Compressed",
                    [](Qcow2Image& q) { ChangeEntry(q, [](uint64_t e) { return e | qcow2_table::Compressed; }); },
                    "its cluster there is compressed: qemu-img convert -O qcow2 hd.img NEW.qcow2 (without -c) makes "
                    "a copy whose clusters are not"},
        RefusedCase{"SharedWithSnapshots", [](Qcow2Image& q) { AddSnapshot(q, "before \"v2\""); },
                    "its cluster there is shared with the internal snapshot \"before \"v2\"\", which a write would "
                    "change as well (qemu-img snapshot -l hd.img lists them; qemu-img snapshot -d NAME hd.img deletes "
                    "one)"},
        RefusedCase{"NotMarkedCopied",
                    [](Qcow2Image& q) { ChangeEntry(q, [](uint64_t e) { return e & ~qcow2_table::Copied; }); },
                    "its cluster there is not its alone (its qcow2 tables do not mark it COPIED): qemu-img check "
                    "hd.img tells why"},
        RefusedCase{"CountedTwice", [](Qcow2Image& q) { q.SetRefcount(q.clusterAt.at(DiskClusterOf(q, 400)), 2); },
                    "its qcow2 reference counts disagree with its tables: qemu-img check -r all hd.img repairs them"},
        // COPIED and a count of 1 only claim the cluster is the disk's alone.
        RefusedCase{"AnotherEntryMapsIt", [](Qcow2Image& q) { SetFreeEntry(q, Written(q) | qcow2_table::Copied); },
                    "its cluster there is shared with the disk's cluster at offset 81920" + MarkedAlone},
        RefusedCase{"AnEntryOfZerosKeepsIt",
                    [](Qcow2Image& q) { SetFreeEntry(q, Written(q) | qcow2_table::ReadsAsZeros); },
                    "its cluster there is shared with the disk's cluster at offset 81920" + MarkedAlone},
        // Two sectors from 100 bytes before the cluster: into it.
        RefusedCase{"ACompressedEntryReachesIt",
                    [](Qcow2Image& q) {
                      // A count of 1 in the compressed descriptor's sector field means one sector
                      // beyond the one holding the offset. The data therefore runs from the sector
                      // holding Written - 100 through the next one, ending 512 bytes into the
                      // written cluster.
                      const uint64_t sectors = uint64_t{1} << qcow2_table::CompressedOffsetBits(9);
                      SetFreeEntry(q, qcow2_table::Compressed | sectors | (Written(q) - 100));
                    },
                    "its cluster there is shared with the disk's cluster at offset 81920" + MarkedAlone},
        RefusedCase{"ASnapshotMarkedAsNotSharing",
                    [](Qcow2Image& q) {
                      // A snapshot over the active L1 table itself, of the same size, shares every
                      // cluster while the active entries still say COPIED.
                      AddSnapshots(q, {{"installed", q.l1At, L1Size(q)}});
                    },
                    "its cluster there is shared with the internal snapshot \"installed\"" + MarkedAlone},
        RefusedCase{"ASnapshotMapsItElsewhere", [](Qcow2Image& q) { AddSnapshotMapping(q, "old"); },
                    "its cluster there is shared with the internal snapshot \"old\"" + MarkedAlone},
        RefusedCase{"SharedWithAnotherEntry",
                    [](Qcow2Image& q) {
                      ClearCopied(q);
                      // With COPIED cleared first, the free disk cluster's plain entry maps the
                      // same image cluster.
                      SetFreeEntry(q, Written(q));
                    },
                    "its cluster there is shared with the disk's cluster at offset 81920, which a write would change "
                    "as well: qemu-img convert -O qcow2 hd.img NEW.qcow2 makes a copy that gives each a cluster of "
                    "its own"},
        RefusedCase{"SharedWithManySnapshots",
                    [](Qcow2Image& q) {
                      std::vector<SnapshotOf> snapshots;
                      // Ten snapshots s0 to s9, all over the active L1. The message names eight of
                      // them and counts the remaining 2.
                      for (int i = 0; i < 10; ++i) snapshots.push_back({"s" + std::to_string(i), q.l1At, L1Size(q)});
                      AddSnapshots(q, snapshots);
                      ClearCopied(q);
                    },
                    "its cluster there is shared with the internal snapshots \"s0\", \"s1\", \"s2\", \"s3\", "
                    "\"s4\", \"s5\", \"s6\", \"s7\" and 2 more, which a write would change as well (qemu-img "
                    "snapshot -l hd.img lists them; qemu-img snapshot -d NAME hd.img deletes one)"},
        RefusedCase{"ARefcountBlockLiesThere",
                    [](Qcow2Image& q) { Put(q.bytes.data(), image::FieldBe64{q.refcountTableAt + 8}, Written(q)); },
                    OverTables},
        RefusedCase{"ASnapshotsL2TableLiesThere",
                    [](Qcow2Image& q) {
                      const int64_t l1 = AddCluster(q);
                      // The snapshot's one-entry L1 points at Written as its L2 table, so the data
                      // cluster doubles as a table.
                      Put(q.bytes.data(), image::FieldBe64{l1}, Written(q));
                      AddSnapshots(q, {{"s", l1, 1}});
                    },
                    OverTables},
        // Snapshots of one huge L1 table, each a different length, so each walked.
        RefusedCase{"TablesLargerThanTheWalkReads",
                    [](Qcow2Image& q) {
                      constexpr uint32_t Entries = 4u << 20;
                      // 4u << 20 is 4194304 entries. The L1 needs Entries * EntrySize bytes, which
                      // is given to AddCluster as a count of clusters.
                      const int64_t l1 = AddCluster(q, Entries * qcow2_table::EntrySize / q.clusterSize);
                      std::vector<SnapshotOf> snapshots;
                      for (uint32_t i = 0; i < 5; ++i) snapshots.push_back({"s", l1, Entries - i});
                      AddSnapshots(q, snapshots);
                    },
                    "its qcow2 tables hold more entries than are read to make sure a write changes nothing else"},
        RefusedCase{"PlacedOnTheL1Table",
                    [](Qcow2Image& q) {
                      // The entry under byte 400 is pointed at the active L1 table, marked COPIED.
                      ChangeEntry(q, [&](uint64_t) { return static_cast<uint64_t>(q.l1At) | qcow2_table::Copied; });
                    },
                    "its qcow2 tables place a cluster of the disk over the image's own tables: qemu-img check hd.img "
                    "tells more"}),
    [](const auto& info) { return std::string(info.param.name); });

// Compressed data that ends where a written cluster starts, or starts where
// one ends, shares none of it: the save writes the file's clusters 10 and
// 11, and its folder's cluster 3.
TEST(Qcow2Claims, CompressedDataNextToTheWrittenClustersLeavesThemAlone) {
  Qcow2Image q = DriverQcow2();
  // The image cluster of the folder, FAT cluster 3, whose directory entry the save rewrites.
  const uint64_t folder = static_cast<uint64_t>(q.clusterAt.at(DiskOffsetOf(3, 0) / q.clusterSize));
  // A sector count of 0 covers only the sector holding folder - 100, which ends where the folder's
  // cluster starts.
  SetFreeEntry(q, qcow2_table::Compressed | (folder - 100), 18);
  // Starts 1024 bytes past Written, right after the two 512-byte FAT clusters written from there.
  SetFreeEntry(q, qcow2_table::Compressed | (Written(q) + 2 * 512), 19);
  Opened opened(q.bytes, DriverPath, OpenMode::ReadWrite);
  ASSERT_TRUE(opened.open) << opened.files->LastError();
  ASSERT_TRUE(opened.files->Lock(400, 240)) << opened.files->LastError();
  const Bytes block(240, 0x42);
  // Both the Lock and the write must succeed, because neither compressed run overlaps a written
  // byte.
  EXPECT_TRUE(opened.files->Seek(400) && opened.files->Write(block.data(), block.size())) << opened.files->LastError();
}

struct DamageCase {
  const char* name;
  std::function<void(Qcow2Image&)> change;
  std::string error;
};

class Qcow2Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Qcow2Damage, IsRefusedWithAReason) {
  // Extended L2 entries are used so that subcluster bitmaps exist to damage. Each case must stop
  // the open itself, give the reason, and write nothing.
  Qcow2Image q = DriverQcow2({.clusterBits = 14, .extendedL2 = true});
  GetParam().change(q);
  Opened opened(q.bytes, DriverPath, OpenMode::ReadWrite);
  EXPECT_FALSE(opened.open);
  EXPECT_EQ(opened.files->LastError(), GetParam().error);
  EXPECT_TRUE(opened.host.writes.empty());
}

// Overwrites the first L1 entry, which the cases below point elsewhere.
void SetL1Entry(Qcow2Image& q, uint64_t entry) { Put(q.bytes.data(), image::FieldBe64{q.l1At}, entry); }

INSTANTIATE_TEST_SUITE_P(
    EachPart, Qcow2Damage,
    ::testing::Values(
        DamageCase{"ClusterSize", [](Qcow2Image& q) { Put(q.bytes.data(), qcow2_header::ClusterBits, 13); },
                   "its qcow2 header gives an absurd cluster size"},
        DamageCase{"DiskSize", [](Qcow2Image& q) { Put(q.bytes.data(), qcow2_header::DiskSize, ~uint64_t{0}); },
                   "its qcow2 header gives an absurd disk size"},
        DamageCase{"L1TooShort", [](Qcow2Image& q) { Put(q.bytes.data(), qcow2_header::L1Size, 0); },
                   "its qcow2 L1 table is of an absurd size"},
        DamageCase{"L1OutsideTheFile",
                   [](Qcow2Image& q) { Put(q.bytes.data(), qcow2_header::L1TableOffset, q.bytes.size()); },
                   "its qcow2 L1 table lies outside the file"},
        DamageCase{"L2TablePastTheEnd", [](Qcow2Image& q) { SetL1Entry(q, q.bytes.size() + q.clusterSize); },
                   "its qcow2 L1 table points past the end of the file"},
        DamageCase{"L2TableOffItsPlace", [](Qcow2Image& q) { SetL1Entry(q, 3 * 512); },
                   "its qcow2 L1 table is damaged (a cluster off its place)"},
        DamageCase{"SubclusterStoredAndZero",
                   [](Qcow2Image& q) { Put(q.bytes.data(), image::FieldBe64{q.entryAt.at(0) + 8}, 0x100000001); },
                   "its qcow2 L2 table is damaged (a subcluster's bits)"},
        DamageCase{"BackingNameOutsideTheHeader",
                   [](Qcow2Image& q) {
                     // A name of 8 bytes starting 4 bytes before the end of the first cluster runs
                     // 4 bytes past it.
                     Put(q.bytes.data(), qcow2_header::BackingFileOffset, q.clusterSize - 4);
                     Put(q.bytes.data(), qcow2_header::BackingFileSize, 8);
                   },
                   "its qcow2 header names its backing file outside the header"},
        // Tests' memory holds one file: the backing file cannot be reached.
        DamageCase{"BackingFileOutOfReach",
                   [](Qcow2Image& q) {
                     // The name's 11 bytes are placed at offset 512 so that the header names a
                     // backing file which a test cannot open.
                     Put(q.bytes.data(), qcow2_header::BackingFileOffset, 512);
                     Put(q.bytes.data(), qcow2_header::BackingFileSize, 11);
                     Put(q.bytes.data(), image::BytesField{512, 11}, "base.qcow2x");
                   },
                   "base.qcow2x: cannot be opened here"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor::testing
