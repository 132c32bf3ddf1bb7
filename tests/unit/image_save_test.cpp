// A save inside a disk image that fails at any write, flush or read-back
// leaves every file of the image as it was, or says what it left changed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "disk_image/disk_image.h"
#include "disk_image_builder.h"
#include "driver/configuration.h"
#include "driver/sample_block.h"
#include "faulty_file_services.h"
#include "test_support.h"

namespace qor::testing {
namespace {

// The sample driver's block at 1400 lies in its third and fourth clusters,
// 28 and 40, which lie in two VHD blocks of their own; OTHER.TXT's cluster
// 41 shares the second of them.
constexpr std::size_t DriverSize = 2048, BlockAt = 1400;

Bytes DriverDisk(std::size_t* entryAt = nullptr) {
  FatVolumeImage volume(16);
  const std::size_t entry =
      volume.AddFile(volume.Root(), "QOR.EXE", SampleDriverFile(DriverSize, BlockAt), {9, 10, 28, 40});
  volume.AddFile(volume.Root(), "OTHER.TXT", Pattern(100, 7), {41});
  if (entryAt) *entryAt = MbrDiskVolumeSector * Sector + entry;
  return MbrDisk(volume.bytes);
}

using ImageFiles = std::map<std::string, Bytes>;  // by name in the scratch folder; the image is "hd"

struct ImageKind {
  const char* name;
  std::function<ImageFiles()> files;
};

void PrintTo(const ImageKind& kind, std::ostream* out) { *out << kind.name; }

ImageFiles ChildOverBase() {
  const Bytes disk = DriverDisk();
  return {{"hd", DifferencingVhd(disk.size(), VhdId('C'), {VhdId('B'), ".\\base.vhd"})},
          {"base.vhd", WithVhdId(DynamicVhd(disk), VhdId('B'))}};
}

struct NoProgress : FileStepProgress {
  void Begin(std::string_view) override {}
  void End(StepOutcome) override {}
};

struct ImageSave {
  ScratchDir dir;

  explicit ImageSave(const ImageFiles& files) {
    for (const auto& [name, bytes] : files) WriteFile(dir.File(name), bytes);
  }

  ImageFiles Files(const ImageFiles& like) const {
    ImageFiles now;
    for (const auto& [name, bytes] : like) now[name] = ReadFile(dir.File(name));
    return now;
  }

  // Loads QOR.EXE through `host`, changes the COM port and saves it.
  FileStepResult Save(FileServices& host) {
    DriverFile driver(host, DriverName{dir.File("hd"), "", "QOR.EXE"});
    NoProgress progress;
    EXPECT_TRUE(LoadConfiguration(driver, progress).Succeeded());
    driver.block.ComPort = 3;
    return SaveConfiguration(driver, progress);
  }

  // The block as a fresh open reads it.
  Bytes Block() {
    FaultyFileServices host(FileStep::None);
    std::unique_ptr<FileServices> files = MakeImageFileServices(host, "QOR.EXE");
    Bytes block(ConfigBlockSize);
    EXPECT_TRUE(files->Open(dir.File("hd"), OpenMode::Read) && files->Seek(BlockAt) &&
                files->Read(block.data(), block.size()))
        << files->LastError();
    files->Close();
    return block;
  }
};

// Writes into OTHER.TXT: the child then holds the second block of the
// driver's, with only OTHER.TXT's sector marked, and the root folder's.
ImageFiles ChildHoldingBlocks() {
  ImageSave save(ChildOverBase());
  FaultyFileServices host(FileStep::None);
  std::unique_ptr<FileServices> other = MakeImageFileServices(host, "OTHER.TXT");
  const Bytes text = Pattern(100, 8);
  EXPECT_TRUE(other->Open(save.dir.File("hd"), OpenMode::ReadWrite) && other->Write(text.data(), text.size()))
      << other->LastError();
  other->Close();
  return save.Files(ChildOverBase());
}

const ImageKind Kinds[] = {
    {"Raw",
     [] {
       return ImageFiles{{"hd", DriverDisk()}};
     }},
    {"DynamicVhd",
     [] {
       return ImageFiles{{"hd", DynamicVhd(DriverDisk())}};
     }},
    {"Vdi",
     [] {
       return ImageFiles{{"hd", Vdi(DriverDisk())}};
     }},
    {"SparseVmdk",
     [] {
       return ImageFiles{{"hd", SparseVmdk(DriverDisk())}};
     }},
    {"DifferencingVhd", ChildOverBase},
    {"DifferencingVhdHoldingBlocks", ChildHoldingBlocks},
};

class FailedImageSaves : public ::testing::TestWithParam<ImageKind> {};

const std::string LeftAsItWas = "; the file was left as it was";

// Each write of the save fails in turn (one alone, or it and the next, or
// it and the next four, which reach into the put-back of the block, as a
// disk that fills up), or writes half and says it wrote all, until the
// save gets through: "left as it was" only when every file is, byte for
// byte and in length; otherwise the block is back and the words say what
// is not, or they say the block may be damaged.
TEST_P(FailedImageSaves, LeaveEveryFileAsItWasOrSayWhatChanged) {
  const ImageFiles before = GetParam().files();
  struct Fault {
    FileStep step;
    int count;
  };
  for (const Fault fault : {Fault{FileStep::Write, 1}, Fault{FileStep::Write, 2}, Fault{FileStep::Write, 5},
                            Fault{FileStep::LostWrite, 1}, Fault{FileStep::Flush, 1}}) {
    bool saved = false;
    for (int occurrence = 1; !saved && occurrence < 40; ++occurrence) {
      SCOPED_TRACE(::testing::Message() << "failing step " << static_cast<int>(fault.step) << " #" << occurrence
                                        << " of " << fault.count);
      ImageSave save(before);
      FaultyFileServices host(fault.step, occurrence, fault.count);
      const FileStepResult result = save.Save(host);
      saved = result.Succeeded();
      if (saved) break;
      const ImageFiles after = save.Files(before);
      if (result.reason.ends_with(LeftAsItWas)) {
        EXPECT_EQ(after, before) << result.reason;
        continue;
      }
      // Only a failing put-back may keep anything changed.
      EXPECT_GT(fault.count, 1) << result.reason;
      EXPECT_NE(after, before) << result.reason;
      const auto loaded = BlockBytes(SampleBlock());
      const bool blockBack = save.Block() == Bytes(loaded.begin(), loaded.end());
      if (result.reason.find("its old settings were put back, but ") != std::string::npos) {
        EXPECT_TRUE(blockBack) << result.reason;
      } else {
        EXPECT_NE(result.reason.find("its settings may be damaged"), std::string::npos) << result.reason;
        EXPECT_FALSE(blockBack) << result.reason;
      }
    }
    EXPECT_TRUE(saved) << "the save never got through";
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, FailedImageSaves, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The entry's archive bit written, its date and time not (the block's two
// pieces, the archive bit, the date and time are written in turn), then the
// put-back of the date and time and of the archive bit refused too: the
// words say what the entry keeps, and that the journal keeps its old bytes.
TEST(ImageSave, SaysWhatTheEntryKeepsWhenItCannotBePutBack) {
  const ImageFiles before{{"hd", DriverDisk()}};
  for (const int failing : {1, 3}) {
    ImageSave save(before);
    FaultyFileServices host(FileStep::Write, 4, failing);
    const FileStepResult result = save.Save(host);
    if (failing == 1) {
      EXPECT_TRUE(result.reason.ends_with("injected failure" + LeftAsItWas)) << result.reason;
      continue;
    }
    // The journal is named as the system names the file (on Windows with
    // its own separators), so only its name is held here.
    EXPECT_NE(result.reason.find("injected failure; their old bytes are kept in "), std::string::npos) << result.reason;
    EXPECT_TRUE(
        result.reason.ends_with("hd.qor-journal, and the next run puts them back; its old settings were put "
                                "back, but its entry keeps the new archive bit"))
        << result.reason;
  }
}

// The archive bit's write fails, and so does the put-back of every range
// the journal wrote but the last, the block's first piece, which holds the
// changed byte: the block then goes back alone, with no new stamp of the
// entry beside it (which would need a journal of its own, where the first
// one stays), and the image is as it was.
TEST(ImageSave, PutsTheBlockBackWithoutStampingTheEntryAgain) {
  const ImageFiles before{{"hd", DriverDisk()}};
  ImageSave save(before);
  FaultyFileServices host(FileStep::Write, 3, 5);
  const FileStepResult result = save.Save(host);
  EXPECT_TRUE(result.reason.ends_with(LeftAsItWas)) << result.reason;
  EXPECT_EQ(save.Files(before), before);
}

// A differencing VHD whose save fails at a write and that cannot be cut
// back: the words name its length as it is and as it was.
TEST(ImageSave, SaysWhatLengthAChildThatCannotBeCutBackKeeps) {
  struct Uncut : FaultyFileServices {
    using FaultyFileServices::FaultyFileServices;
    bool Truncate(int64_t) override { return false; }
  };
  const ImageFiles before = ChildOverBase();
  int grown = 0;
  for (int occurrence = 1; occurrence < 40; ++occurrence) {
    ImageSave save(before);
    Uncut host(FileStep::Write, occurrence);
    const FileStepResult result = save.Save(host);
    if (result.Succeeded()) break;
    const std::size_t size = save.Files(before).at("hd").size();
    if (size == before.at("hd").size()) continue;
    ++grown;
    EXPECT_TRUE(result.reason.ends_with("its old settings were put back, but the image is " + std::to_string(size) +
                                        " bytes long, not " + std::to_string(before.at("hd").size())))
        << result.reason;
  }
  EXPECT_GT(grown, 0) << "no failed save left the child grown";
}

// A write that loses bytes yet says it wrote them all (the block's two
// pieces, the entry's archive bit, its date and time, in turn): the
// read-back of the block, then of the entry's stamp, finds it, and the save
// fails; it says OK only once both read back as written.
TEST(ImageSave, SaysOkOnlyOnceTheBlockAndTheEntrysStampReadBackAsWritten) {
  std::size_t entryAt = 0;
  const ImageFiles before{{"hd", DriverDisk(&entryAt)}};
  for (int occurrence = 1; occurrence <= 5; ++occurrence) {
    SCOPED_TRACE(::testing::Message() << "losing write #" << occurrence);
    ImageSave save(before);
    FaultyFileServices host(FileStep::LostWrite, occurrence);
    const FileStepResult result = save.Save(host);
    if (!result.Succeeded()) {
      EXPECT_TRUE(result.reason.ends_with(LeftAsItWas)) << result.reason;
      EXPECT_EQ(save.Files(before), before);
      continue;
    }
    const Bytes image = save.Files(before).at("hd");
    const uint8_t* entry = image.data() + entryAt;
    EXPECT_EQ(Get(entry, fat_dir::Attributes), fat_dir::Archive);
    EXPECT_EQ(Get(entry, fat_dir::WriteDate), DosTimeNow().date);
    EXPECT_EQ(ConfigBlock(BlockFromBytes(save.Block().data())).ComPort, 3);
  }
}

}  // namespace
}  // namespace qor::testing
