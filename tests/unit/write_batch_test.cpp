#include "files/write_batch.h"

#include <gtest/gtest.h>

#include "files/save_journal.h"
#include "files/unfinished_save.h"
#include "support/memory_file.h"

namespace qor::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string Image = "vm/hd.img", Extent = "vm/hd-flat.img", Journal = "vm/hd.img.qor-journal";

Bytes Filled(std::size_t count, uint8_t value) { return Bytes(count, value); }

// Two files of a save, each holding its own byte.
MemoryFolder TwoFiles() {
  MemoryFolder folder;
  folder.files[Image] = {0, Filled(4096, 'i')};
  folder.files[Extent] = {0, Filled(4096, 'e')};
  return folder;
}

// Writes `count` writes from the `first`-th on (counted from 1) fail, as on
// a disk that filled up.
class FailingWrites : public MemoryFileServices {
 public:
  FailingWrites(MemoryFolder& folder, int first, int count)
      : MemoryFileServices(folder), first_(first), last_(first + count - 1) {}
  bool Write(const uint8_t* data, std::size_t count) override {
    ++calls_;
    return (calls_ < first_ || calls_ > last_) && MemoryFileServices::Write(data, count);
  }

 private:
  int first_, last_, calls_ = 0;
};

// The save: two places in the image, the second past its end, one in the
// extent between them.
struct Save {
  Save(MemoryFolder& folder, int failingFrom, int failing) : image(folder, failingFrom, failing), extent(folder) {
    EXPECT_TRUE(image.Open(Image, OpenMode::ReadWrite));
    EXPECT_TRUE(extent.Open(Extent, OpenMode::ReadWrite));
  }
  bool Commit() {
    batch.Begin();
    const Bytes one = Filled(100, '1'), two = Filled(140, '2'), grown = Filled(512, 'g');
    batch.Stage(image, 412, one.data(), one.size());
    batch.Stage(extent, 1000, two.data(), two.size());
    batch.Stage(image, 4096, grown.data(), grown.size());
    return batch.Commit(image);
  }
  FailingWrites image;
  MemoryFileServices extent;
  WriteBatch batch;
};

TEST(WriteBatch, ReadsSeeTheHeldWritesOverTheFileAndZerosPastItsEnd) {
  MemoryFolder folder = TwoFiles();
  MemoryFileServices image(folder);
  ASSERT_TRUE(image.Open(Image, OpenMode::ReadWrite));
  WriteBatch batch;
  batch.Begin();
  const Bytes a = Filled(4, 'a'), b = Filled(4, 'b');
  batch.Stage(image, 4094, a.data(), a.size());
  batch.Stage(image, 4100, b.data(), b.size());
  Bytes seen(12);
  ASSERT_TRUE(batch.Read(image, 4092, seen.data(), seen.size()));
  EXPECT_EQ(std::string(seen.begin(), seen.end()), std::string("iiaaaa\0\0bbbb", 12));
  EXPECT_EQ(folder.files[Image].tail, Filled(4096, 'i'));  // nothing written yet
}

TEST(WriteBatch, AWholeSaveLeavesNoJournal) {
  MemoryFolder folder = TwoFiles();
  Save save(folder, 1, 0);
  ASSERT_TRUE(save.Commit()) << save.batch.LastError();
  EXPECT_EQ(folder.files.count(Journal), 0u);
  EXPECT_EQ(folder.files[Image].tail.size(), 4608u);
  EXPECT_EQ(folder.files[Extent].tail[1000], '2');
}

// A write that fails puts every file back, its length too, and the journal
// goes; where putting back fails as well, the journal stays, says so, and
// the next run puts the files back from it.
TEST(WriteBatch, AFailedWriteLeavesEveryFileAsItWas) {
  for (int failingFrom : {1, 2}) {
    for (int failing : {1, 100}) {
      SCOPED_TRACE("the image's writes fail from the " + std::to_string(failingFrom) + "th, " +
                   std::to_string(failing) + " of them");
      MemoryFolder folder = TwoFiles();
      const MemoryFolder before = folder;
      Save save(folder, failingFrom, failing);
      EXPECT_FALSE(save.Commit());
      const bool kept = save.batch.LastError().ends_with(
          "; their old bytes are kept in vm/hd.img.qor-journal, and the next run puts them back");
      EXPECT_EQ(kept, failing == 100) << save.batch.LastError();
      if (kept) {
        save.image.Close();
        save.extent.Close();
        MemoryFileServices host(folder);
        const UnfinishedSave undone = RecoverUnfinishedSave(host, Image);
        EXPECT_EQ(undone.note, "vm/hd.img: an earlier save was cut short; its old bytes were put back from " + Journal);
      }
      EXPECT_EQ(folder.files[Image].tail, before.files.at(Image).tail);
      EXPECT_EQ(folder.files[Extent].tail, before.files.at(Extent).tail);
      EXPECT_EQ(folder.files.count(Journal), 0u);
    }
  }
}

// Writes that were made but did not read back as written go back as a
// failed write's do: every file as it was, its length too; where the
// put-back fails, the journal made for it stays, says so, and the next run
// puts the files back from it.
TEST(WriteBatch, WritesMadeArePutBackThroughTheJournal) {
  for (int failing : {0, 100}) {
    SCOPED_TRACE(std::to_string(failing) + " of the put-back's writes fail");
    MemoryFolder folder = TwoFiles();
    const MemoryFolder before = folder;
    Save save(folder, 3, failing);  // the save's own two writes of the image pass
    ASSERT_TRUE(save.Commit()) << save.batch.LastError();
    const bool putBack = save.batch.PutBackCommitted(save.image);
    EXPECT_EQ(putBack, failing == 0);
    if (!putBack) {
      EXPECT_EQ(save.batch.LastError(), "the bytes it wrote could not all be put back; their old bytes are kept in " +
                                            Journal + ", and the next run puts them back");
      save.image.Close();
      save.extent.Close();
      MemoryFileServices host(folder);
      EXPECT_EQ(RecoverUnfinishedSave(host, Image).note,
                "vm/hd.img: an earlier save was cut short; its old bytes were put back from " + Journal);
    }
    EXPECT_EQ(folder.files[Image].tail, before.files.at(Image).tail);
    EXPECT_EQ(folder.files[Extent].tail, before.files.at(Extent).tail);
    EXPECT_EQ(folder.files.count(Journal), 0u);
    EXPECT_TRUE(save.batch.PutBackCommitted(save.image)) << "put back twice";
  }
}

SaveJournal SmallJournal() {
  SaveJournal journal;
  journal.owner = {"/vm/hd.img", 8, 12};
  journal.files = {{{"/vm/hd.img", 8, 12}, 4096, 4608}, {{"/vm/hd-flat.img", 8, 13}, 100, 100}};
  journal.ranges = {{0, 412, {1, 2, 3}, {4, 5, 6}}, {1, 7, {9}, {8}}};
  return journal;
}

TEST(SaveJournal, OnlyAWholeUnchangedJournalIsRead) {
  const Bytes bytes = EncodeJournal(SmallJournal());
  std::optional<SaveJournal> read = DecodeJournal(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(EncodeJournal(*read), bytes);
  EXPECT_EQ(read->files[1].identity.path, "/vm/hd-flat.img");
  EXPECT_EQ(read->ranges[0].newBytes, (Bytes{4, 5, 6}));
  // Cut short at any length, it was being written: no journal yet.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const std::span<const uint8_t> cut(bytes.data(), length);
    EXPECT_FALSE(DecodeJournal(cut)) << length;
    EXPECT_TRUE(StartsAsJournal(cut)) << length;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    Bytes changed = bytes;
    changed[at] ^= 0x10;
    EXPECT_FALSE(DecodeJournal(changed)) << at;
  }
  EXPECT_FALSE(StartsAsJournal(Bytes{'#', ' ', 'n', 'o', 't', 'e', 's'}));
}

TEST(UnfinishedSave, AJournalOfAnotherFileIsLeftAsItIs) {
  MemoryFolder folder = TwoFiles();
  SaveJournal journal = SmallJournal();
  journal.owner = {"vm/other.img", 1, 1};
  folder.files[Journal] = {0, EncodeJournal(journal)};
  const MemoryFolder before = folder;
  MemoryFileServices host(folder);
  const UnfinishedSave found = RecoverUnfinishedSave(host, Image);
  EXPECT_EQ(found.note, "vm/hd.img: " + Journal +
                            " is the journal of a save of other bytes (it was kept for vm/other.img): it was not put "
                            "back; move it away before saving");
  EXPECT_EQ(found.problem, "");
  EXPECT_EQ(folder.files[Journal].tail, before.files.at(Journal).tail);
  EXPECT_EQ(folder.files[Image].tail, before.files.at(Image).tail);
}

}  // namespace
}  // namespace qor::testing
