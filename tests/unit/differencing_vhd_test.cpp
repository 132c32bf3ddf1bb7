// Differencing VHDs: the parent found through the locators and checked by
// its unique id, reads through the chain, and writes that land in the child.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "disk_image/disk_image.h"
#include "disk_image_builder.h"
#include "files/unfinished_save.h"
#include "image_file_opened.h"
#include "support/memory_file.h"

namespace qor::testing {
namespace {

const std::string Child = "disks/child.vhd", Base = "disks/base.vhd";
constexpr uint32_t BlockSectors = DynamicVhdBlockSize / Sector;

// QOR.EXE in clusters 10, 11 and 12, which lie in one 4096-byte VHD block
// (cluster 10 starts one) with OTHER.TXT's 13 and 14; its entry in the root
// folder, in another block.
Bytes BaseDisk() {
  FatVolumeImage volume(16);
  volume.AddFile(volume.Root(), "QOR.EXE", Pattern(1300), {10, 11, 12});
  volume.AddFile(volume.Root(), "OTHER.TXT", Pattern(1000, 9), {13, 14});
  return MbrDisk(volume.bytes);
}

// The image's QOR.EXE, opened through the image's own file services.
struct Session {
  std::unique_ptr<MemoryFileServices> host;
  std::unique_ptr<FileServices> files;
  bool open = false;

  Session(MemoryFolder& folder, OpenMode mode, const std::string& image = Child,
          std::unique_ptr<MemoryFileServices> on = nullptr)
      : host(on ? std::move(on) : std::make_unique<MemoryFileServices>(folder)),
        files(MakeImageFileServices(*host, "QOR.EXE", [] { return Stamp; })),
        open(files->Open(image, mode)) {}

  std::string Error() const { return files->LastError(); }
  bool Write(int64_t at, const Bytes& data) { return files->Seek(at) && files->Write(data.data(), data.size()); }
  Bytes ReadAll() {
    Bytes data(1300);
    EXPECT_TRUE(files->Seek(0) && files->Read(data.data(), data.size())) << Error();
    return data;
  }
};

// The child over a dynamic VHD of BaseDisk, found by its relative locator.
MemoryFolder ChildOverBase() {
  MemoryFolder folder;
  const Bytes disk = BaseDisk();
  folder.files[Base] = {0, WithVhdId(DynamicVhd(disk), VhdId('B'))};
  folder.files[Child] = {0, DifferencingVhd(disk.size(), VhdId('C'), {VhdId('B'), ".\\base.vhd"})};
  return folder;
}

struct LocatorCase {
  const char* name;
  VhdParent parent;
  std::map<std::string, char> others;  // more files of BaseDisk, by path and unique id
};

class ParentLocators : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(ParentLocators, FindTheParentTheChildWasMadeFrom) {
  const LocatorCase& c = GetParam();
  MemoryFolder folder = ChildOverBase();
  folder.files[Child] = {0, DifferencingVhd(BaseDisk().size(), VhdId('C'), c.parent)};
  for (const auto& [path, id] : c.others) folder.files[path] = {0, WithVhdId(FixedVhd(BaseDisk()), VhdId(id))};
  Session session(folder, OpenMode::Read);
  ASSERT_TRUE(session.open) << session.Error();
  EXPECT_EQ(session.ReadAll(), Pattern(1300));
}

INSTANTIATE_TEST_SUITE_P(
    Locators, ParentLocators,
    ::testing::Values(LocatorCase{"Relative", {VhdId('B'), ".\\base.vhd"}, {}},
                      LocatorCase{"RelativeIntoAFolder", {VhdId('P'), "old\\base.vhd"}, {{"disks/old/base.vhd", 'P'}}},
                      LocatorCase{"Absolute", {VhdId('P'), "", "C:\\vms\\base.vhd"}, {{"C:/vms/base.vhd", 'P'}}},
                      LocatorCase{"AbsoluteWhereTheRelativeIsMissing",
                                  {VhdId('P'), ".\\gone.vhd", "C:\\vms\\base.vhd"},
                                  {{"C:/vms/base.vhd", 'P'}}},
                      // Another disk by the relative name: the absolute one is the parent.
                      LocatorCase{"AbsoluteWhereTheRelativeIsAnother",
                                  {VhdId('P'), ".\\base.vhd", "C:\\vms\\base.vhd"},
                                  {{"C:/vms/base.vhd", 'P'}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A chain of `links` differencing disks over a fixed VHD of BaseDisk, each
// named after its depth: disks/d1.vhd over disks/d2.vhd ... over base.vhd.
MemoryFolder ChainOf(int links) {
  MemoryFolder folder;
  const Bytes disk = BaseDisk();
  folder.files[Base] = {0, WithVhdId(FixedVhd(disk), VhdId('B'))};
  for (int depth = 1; depth <= links; ++depth) {
    const bool last = depth == links;
    const VhdParent parent{last ? VhdId('B') : VhdId(static_cast<char>(depth + 1)),
                           last ? "base.vhd" : "d" + std::to_string(depth + 1) + ".vhd"};
    folder.files["disks/d" + std::to_string(depth) + ".vhd"] = {
        0, DifferencingVhd(disk.size(), VhdId(static_cast<char>(depth)), parent)};
  }
  return folder;
}

struct ChainRefusal {
  const char* name;
  std::function<MemoryFolder()> folder;
  std::string error;
};

class ChainRefusals : public ::testing::TestWithParam<ChainRefusal> {};

TEST_P(ChainRefusals, NameWhatIsWrongAndOpenNothingToWrite) {
  MemoryFolder folder = GetParam().folder();
  Session session(folder, OpenMode::ReadWrite, "disks/d1.vhd");
  EXPECT_FALSE(session.open);
  EXPECT_EQ(session.Error(), GetParam().error);
  EXPECT_TRUE(session.host->writes.empty());
}

MemoryFolder WithD1(MemoryFolder folder, const VhdParent& parent) {
  folder.files["disks/d1.vhd"] = {0, DifferencingVhd(BaseDisk().size(), VhdId(1), parent)};
  return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ChainRefusals,
    ::testing::Values(
        ChainRefusal{"MissingParent",
                     [] {
                       return WithD1(ChainOf(1), {VhdId('B'), ".\\gone.vhd"});
                     },
                     "its parent image cannot be opened: disks/gone.vhd: no such file"},
        ChainRefusal{"BothLocatorsMissing",
                     [] {
                       return WithD1(ChainOf(1), {VhdId('B'), "gone.vhd", "D:\\gone.vhd"});
                     },
                     "its parent image cannot be opened: disks/gone.vhd: no such file; D:/gone.vhd: no such file"},
        ChainRefusal{"ParentOfAnotherId",
                     [] {
                       return WithD1(ChainOf(1), {VhdId('X'), "base.vhd"});
                     },
                     "its parent image disks/base.vhd is not the one it was made from (its unique id differs)"},
        ChainRefusal{"ParentNotAVhd",
                     [] {
                       MemoryFolder folder = WithD1(ChainOf(1), {VhdId('B'), "base.vhd"});
                       folder.files[Base] = {0, BaseDisk()};
                       return folder;
                     },
                     "its parent image disks/base.vhd is not a VHD image"},
        ChainRefusal{"NoLocator",
                     [] {
                       return WithD1(ChainOf(1), {VhdId('B'), ""});
                     },
                     "it names no parent image it can find (no W2ru or W2ku locator)"},
        ChainRefusal{
            "Loop",
            [] {
              MemoryFolder folder = ChainOf(3);  // d3 made over d1
              folder.files["disks/d3.vhd"] = {0, DifferencingVhd(BaseDisk().size(), VhdId(3), {VhdId(1), "d1.vhd"})};
              return folder;
            },
            "its chain of parent images loops back at disks/d1.vhd"},
        ChainRefusal{"OwnParent",
                     [] {
                       return WithD1(ChainOf(1), {VhdId(1), "d1.vhd"});
                     },
                     "its chain of parent images loops back at disks/d1.vhd"},
        ChainRefusal{"DeeperThan16", [] { return ChainOf(17); }, "its chain of parent images is deeper than 16"},
        ChainRefusal{"ParentSmaller",
                     [] {
                       MemoryFolder folder = ChainOf(1);
                       folder.files["disks/d1.vhd"] = {
                           0, DifferencingVhd(BaseDisk().size() + Sector, VhdId(1), {VhdId('B'), "base.vhd"})};
                       return folder;
                     },
                     "its parent image disks/base.vhd: its disk is smaller than its child's"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DifferencingVhd, ReadsThroughAChainOf16) {
  MemoryFolder folder = ChainOf(16);
  Session session(folder, OpenMode::Read, "disks/d1.vhd");
  ASSERT_TRUE(session.open) << session.Error();
  EXPECT_EQ(session.ReadAll(), Pattern(1300));
}

// The child's blocks: for each disk sector it holds, the bytes it holds.
std::map<int64_t, Bytes> HeldSectors(const Bytes& child, std::size_t diskSize) {
  std::map<int64_t, Bytes> held;
  const uint8_t* table = child.data() + DifferencingTableAt;
  const std::size_t bitmap = vhd_table::BitmapBytes(DynamicVhdBlockSize);
  for (int64_t block = 0; block * DynamicVhdBlockSize < static_cast<int64_t>(diskSize); ++block) {
    const uint32_t place = Get(table, vhd_table::Entry(block));
    if (place == vhd_table::Unallocated) continue;
    const std::size_t start = std::size_t{place} * Sector;
    for (std::size_t s = 0; s < BlockSectors; ++s) {
      if ((child[start + vhd_table::BitmapByte(s)] & vhd_table::BitmapBit(s)) == 0) continue;
      const auto data = child.begin() + static_cast<std::ptrdiff_t>(start + bitmap + s * Sector);
      held[block * static_cast<int64_t>(BlockSectors) + static_cast<int64_t>(s)] = Bytes(data, data + Sector);
    }
  }
  return held;
}

// The writes of the test below, made on the raw disk: what the child's disk must read as.
Bytes WrittenRawDisk(const std::vector<std::pair<int64_t, Bytes>>& writes) {
  MemoryFolder folder;
  folder.files["raw.img"] = {0, BaseDisk()};
  for (const auto& [at, data] : writes) {
    Session session(folder, OpenMode::ReadWrite, "raw.img");
    EXPECT_TRUE(session.open && session.Write(at, data)) << session.Error();
  }
  return folder.files["raw.img"].tail;
}

TEST(DifferencingVhd, WritesLandInTheChildAndOnlyTheSectorsWrittenAreMarked) {
  MemoryFolder folder = ChildOverBase();
  const Bytes parent = folder.files[Base].tail, before = folder.files[Child].tail;
  // A new block for cluster 10 and one for the entry; then, in the block
  // already held, clusters 11 and 12 from the parent; then cluster 10 in place.
  const std::vector<std::pair<int64_t, Bytes>> writes{
      {0, Pattern(240, 50)}, {1000, Pattern(240, 60)}, {100, Pattern(240, 70)}};
  std::vector<int64_t> sizes;
  for (const auto& [at, data] : writes) {
    Session session(folder, OpenMode::ReadWrite);
    ASSERT_TRUE(session.open) << session.Error();
    ASSERT_TRUE(session.files->Lock(at, 240) && session.Write(at, data)) << session.Error();
    sizes.push_back(folder.files[Child].Size());
  }
  const Bytes& child = folder.files[Child].tail;
  const int64_t grown = static_cast<int64_t>(before.size()) + 2 * (Sector + DynamicVhdBlockSize);
  EXPECT_EQ(sizes, (std::vector<int64_t>{grown, grown, grown}));
  EXPECT_EQ(folder.files[Base].tail, parent);

  // The first new block where the footer stood, the second after it, the
  // footer after both; before it, only the two table entries changed.
  const uint32_t footerSector = static_cast<uint32_t>(before.size() / Sector) - 1;
  std::set<uint32_t> places;
  const int64_t diskSize = static_cast<int64_t>(BaseDisk().size());
  for (int64_t block = 0; block * DynamicVhdBlockSize < diskSize; ++block) {
    const uint32_t place = Get(child.data() + DifferencingTableAt, vhd_table::Entry(block));
    if (place != vhd_table::Unallocated) places.insert(place);
  }
  EXPECT_EQ(places, (std::set<uint32_t>{footerSector, footerSector + 1 + BlockSectors}));
  EXPECT_TRUE(std::equal(child.end() - vhd_footer::Size, child.end(), before.end() - vhd_footer::Size));
  std::size_t changedBefore = 0;
  for (std::size_t i = 0; i < before.size() - vhd_footer::Size; ++i) changedBefore += before[i] != child[i];
  EXPECT_LE(changedBefore, 2 * vhd_table::EntrySize);
  EXPECT_TRUE(std::equal(child.begin(), child.begin() + DifferencingTableAt, before.begin()));

  // The child holds exactly the sectors the writes changed, as the raw disk reads them after the same writes.
  const Bytes raw = WrittenRawDisk(writes), disk = BaseDisk();
  std::map<int64_t, Bytes> expected;
  for (std::size_t s = 0; s < disk.size() / Sector; ++s) {
    const auto at = static_cast<std::ptrdiff_t>(s * Sector);
    if (!std::equal(disk.begin() + at, disk.begin() + at + Sector, raw.begin() + at)) {
      expected[static_cast<int64_t>(s)] = Bytes(raw.begin() + at, raw.begin() + at + Sector);
    }
  }
  EXPECT_EQ(expected.size(), 4u);  // clusters 10, 11, 12 and the entry's sector
  EXPECT_EQ(HeldSectors(child, disk.size()), expected);
  // Its new blocks hold the parent's bytes in the sectors not marked too.
  for (std::size_t block = 0; block * DynamicVhdBlockSize < disk.size(); ++block) {
    const uint32_t place = Get(child.data() + DifferencingTableAt, vhd_table::Entry(static_cast<int64_t>(block)));
    if (place == vhd_table::Unallocated) continue;
    const auto data = child.begin() + static_cast<std::ptrdiff_t>((place + 1) * Sector);
    EXPECT_TRUE(std::equal(data, data + DynamicVhdBlockSize,
                           raw.begin() + static_cast<std::ptrdiff_t>(block * DynamicVhdBlockSize)));
  }

  // A child made over this one reads its writes through it.
  folder.files["disks/grandchild.vhd"] = {0, DifferencingVhd(disk.size(), VhdId('G'), {VhdId('C'), "child.vhd"})};
  Session grandchild(folder, OpenMode::Read, "disks/grandchild.vhd");
  ASSERT_TRUE(grandchild.open) << grandchild.Error();
  Bytes file = Pattern(1300);
  for (const auto& [at, data] : writes) std::copy(data.begin(), data.end(), file.begin() + at);
  EXPECT_EQ(grandchild.ReadAll(), file);
}

// A host whose writes after the first `writes` fail, as a program stopped there.
class StoppingHost : public MemoryFileServices {
 public:
  StoppingHost(MemoryFolder& folder, int writes) : MemoryFileServices(folder), left_(writes) {}
  bool Write(const uint8_t* data, std::size_t count) override {
    return left_-- > 0 && MemoryFileServices::Write(data, count);
  }

 private:
  int left_;
};

TEST(DifferencingVhd, AWriteStoppedAtAnyStepLeavesTheImageWholeAndTheNextRunPutsItBack) {
  // The new block with its footer and bitmap, its table entry, the file's
  // entry: stopped before each, the image still ends with a footer and reads
  // whole; the journal left beside it puts back every byte, its length too.
  for (int stopAt = 0; stopAt < 3; ++stopAt) {
    MemoryFolder folder = ChildOverBase();
    const Bytes before = folder.files[Child].tail;
    Session stopped(folder, OpenMode::ReadWrite, Child, std::make_unique<StoppingHost>(folder, stopAt));
    ASSERT_TRUE(stopped.open) << stopped.Error();
    EXPECT_FALSE(stopped.Write(0, Pattern(240, 50)));
    const Bytes& child = folder.files[Child].tail;
    EXPECT_EQ(Get(child.data() + child.size() - vhd_footer::Size, vhd_footer::Cookie), vhd_footer::CookieText);
    stopped.files->Close();
    MemoryFileServices host(folder);
    const UnfinishedSave undone = RecoverUnfinishedSave(host, Child);
    EXPECT_EQ(undone.problem, "") << "stopped after " << stopAt << " writes";
    EXPECT_EQ(folder.files[Child].tail, before) << "stopped after " << stopAt << " writes";
    EXPECT_EQ(folder.files.count(Child + ".qor-journal"), 0u);
  }
}

TEST(DifferencingVhd, WhereANewBlockCannotGoNothingIsWritten) {
  MemoryFolder folder = ChildOverBase();
  // A third locator's path in the footer's place: a block there would overwrite it.
  Bytes& child = folder.files[Child].tail;
  uint8_t* entry = child.data() + DifferencingHeaderAt + vhd_header::LocatorAt(2);
  Put(entry, vhd_locator::PlatformCode, 0x4D616358);  // "MacX"
  Put(entry, vhd_locator::DataLength, 16);
  Put(entry, vhd_locator::DataOffset, child.size() - 16);
  const Bytes before = child;
  for (bool check : {true, false}) {
    Session session(folder, OpenMode::ReadWrite);
    ASSERT_TRUE(session.open) << session.Error();
    EXPECT_FALSE(check ? session.files->Lock(0, 240) : session.Write(0, Pattern(240, 50)));
    EXPECT_EQ(session.Error(),
              "its VHD header, table, locators or blocks lie past its footer, where a new block would go");
    EXPECT_TRUE(session.host->writes.empty());
  }
  EXPECT_EQ(folder.files[Child].tail, before);
}

}  // namespace
}  // namespace qor::testing
