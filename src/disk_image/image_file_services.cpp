#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "disk_image/cluster_claims.h"
#include "disk_image/disk_image.h"
#include "disk_image/dos_path.h"
#include "disk_image/fat_file.h"
#include "disk_image/image_fault.h"
#include "disk_image/opened_image.h"
#include "text/printable_path.h"

namespace qor {
namespace {

using namespace image;

using EntryBytes = std::array<uint8_t, fat_dir::Size>;

// The file as one open found it: the image, its volume, the entry and the map.
struct InnerFile {
  InnerFile(FileServices& host, const std::string& imagePath, OpenMode mode, const DosPath& path)
      : image(host, imagePath, mode),
        volume(image.Disk(), image.VolumeFor(path.drive)),
        file(FindFile(volume, path.names)),
        map(volume, file) {}

  OpenedImage image;
  FatVolume volume;
  FoundFile file;
  FileMap map;
  // How many of the file's first clusters were found to be its alone, with
  // its entry's; none before the first write or lock.
  std::optional<std::size_t> clustersVetted;
};

class InnerFileServices : public ImageFileServices {
 public:
  InnerFileServices(FileServices& host, const std::string& innerPath, std::function<DosTimestamp()> clock)
      : host_(host), path_(ParseDosPath(innerPath)), clock_(std::move(clock)) {}

  bool Open(const std::string& imagePath, OpenMode mode) override {
    inner_.reset();
    if (!host_.OpenImage(imagePath, mode)) return HostFailed();
    position_ = 0;
    imagePath_ = imagePath;
    mode_ = mode;
    stamping_ = true;
    entryStamped_.reset();
    if (Guarded([&] {
          inner_ = std::make_unique<InnerFile>(host_, imagePath, mode, path_);
          if (mode != OpenMode::Read) NoteAsOpened();
        }) &&
        Writable(mode)) {
      foundPath_ = inner_->file.shortPath;
      return true;
    }
    inner_.reset();
    host_.Close();
    return false;
  }

  bool Size(int64_t& size) override {
    if (!inner_) return Fail("it is not open");
    size = inner_->map.Size();
    return true;
  }

  bool Seek(int64_t offset) override {
    if (!inner_) return Fail("it is not open");
    if (offset < 0) return Fail("a position before the file's start");
    position_ = offset;
    return true;
  }

  bool Read(uint8_t* data, std::size_t count) override {
    if (!Inside(count, "the file ended sooner than expected")) return false;
    return Advanced(count, Guarded([&] {
                      inner_->map.ForEachPiece(
                          position_, static_cast<int64_t>(count), [&](int64_t at, int64_t done, int64_t length) {
                            inner_->image.Disk().Read(at, data + done, static_cast<std::size_t>(length));
                          });
                    }));
  }

  // The pieces and the entry's stamp are worked out first, then written
  // together: through a journal, as they are more than one write, so that a
  // save cut between two of them is undone by the next run.
  bool Write(const uint8_t* data, std::size_t count) override {
    if (!Inside(count, "a file inside a disk image cannot grow")) return false;
    WriteBatch& batch = inner_->image.Batch();
    batch.Begin();
    const bool staged = Guarded([&] {
      VetWrite(position_, static_cast<int64_t>(count));
      VirtualDisk& disk = inner_->image.Disk();
      inner_->map.ForEachPiece(position_, static_cast<int64_t>(count), [&](int64_t at, int64_t done, int64_t length) {
        disk.Write(at, data + done, static_cast<std::size_t>(length));
      });
      StampEntry(disk, inner_->file.entry.diskOffset);
    });
    if (staged && batch.Commit(host_)) return Advanced(count, true);
    if (staged) Fail(batch.LastError(), batch.LastFailureKind());
    batch.Discard();
    entryStamped_.reset();
    ReadAnew();
    return false;
  }

  // The whole image, as the emulator locks it; then the bytes to be written
  // are vetted, so that the save and its check meet every refusal a write
  // would before anything is written.
  bool Lock(int64_t offset, int64_t length) override {
    if (!inner_) return Fail("it is not open");
    if (!host_.Lock(0, inner_->image.ImageSize())) return HostFailed();
    if (!inner_->image.Linked().LockExtents()) return LinkedFailed();
    if (!JournalPlaceFree()) return false;
    const int64_t from = std::clamp<int64_t>(offset, 0, inner_->map.Size());
    const int64_t to = std::clamp<int64_t>(offset + std::max<int64_t>(length, 0), from, inner_->map.Size());
    return Guarded([&] { VetWrite(from, to - from); });
  }

  bool HeldByAnotherProgram(int64_t, int64_t) override {
    return inner_ && host_.HeldByAnotherProgram(0, inner_->image.ImageSize());
  }

  bool LockShared() override { return host_.LockShared() || HostFailed(); }

  // Once the bytes are on the disk, the entry's new stamp is read back, as
  // the save reads back the bytes it wrote.
  bool Flush() override {
    if (!host_.Flush()) return HostFailed();
    if (inner_ && !inner_->image.Linked().FlushExtents()) return LinkedFailed();
    return !entryStamped_ || Guarded([&] {
      if (EntryNow() != *entryStamped_) {
        Refuse(inner_->file.path + ": its entry's new date and time read back differ from those written",
               FailureKind::WriteFailed);
      }
    });
  }

  // The writes made go back through the journal, as a failed write's do;
  // then the image is read anew, and its entry and length are compared with
  // those the open found.
  bool PutBackAsOpened() override {
    if (!inner_) return Fail("it is not open");
    stamping_ = false;
    entryStamped_.reset();
    const bool putBack = inner_->image.Batch().PutBackCommitted(host_);
    const std::string why = putBack ? "" : inner_->image.Batch().LastError();
    ReadAnew();
    if (!inner_) return false;
    const std::string left = StillChanged();
    if (left.empty()) return true;
    return Fail(why.empty() ? left : left + " (" + why + ")", FailureKind::WriteFailed);
  }

  bool Close() override {
    inner_.reset();
    return host_.Close() || HostFailed();
  }

  bool StillNamedBy(const std::string& imagePath) override { return host_.StillNamedBy(imagePath); }
  std::string LastError() const override { return lastError_; }
  std::optional<FailureKind> LastFailureKind() const override { return lastKind_; }
  std::string FoundPath() const override { return foundPath_; }
  // Names in the host's folders: the image's own are found by its path.
  std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) override {
    return host_.NamesMatching(directory, name);
  }
  bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes) override {
    return host_.ReadWhole(path, limit, bytes) || HostFailed();
  }
  std::unique_ptr<FileServices> Another() override { return host_.Another(); }
  std::string JournalPath() override { return host_.JournalPath(); }
  std::optional<FileIdentity> Identity() override { return host_.Identity(); }
  // Files of the host: the image's own are only ever written in place.
  bool Create(const std::string&) override { return Fail("a file inside a disk image is never made"); }
  bool Remove(const std::string& path) override { return host_.Remove(path) || HostFailed(); }
  bool Truncate(int64_t) override { return Fail("a file inside a disk image cannot change its size"); }

 private:
  // The entry and the image's length, for a failed save to be compared with.
  void NoteAsOpened() {
    entryAsOpened_ = EntryNow();
    if (!host_.Size(sizeAsOpened_)) Refuse(host_.LastError(), host_.LastFailureKind());
  }

  EntryBytes EntryNow() {
    EntryBytes bytes{};
    inner_->image.Disk().Read(inner_->file.entry.diskOffset, bytes.data(), bytes.size());
    return bytes;
  }

  // What differs from the image as the open found it, beside the file's
  // bytes: nothing, or words for it.
  std::string StillChanged() {
    std::string left;
    auto add = [&](const std::string& what) { left += (left.empty() ? "" : "; ") + what; };
    EntryBytes now{};
    if (!Guarded([&] { now = EntryNow(); })) {
      add("its entry may keep the new date, time and archive bit (" + lastError_ + ")");
    } else if (now != entryAsOpened_) {
      add("its entry keeps the new " + StampKept(now));
    }
    int64_t size = 0;
    if (!host_.Size(size)) {
      add("the image may keep what it added (" + host_.LastError() + ")");
    } else if (size != sizeAsOpened_) {
      add("the image is " + std::to_string(size) + " bytes long, not " + std::to_string(sizeAsOpened_));
    }
    return left;
  }

  // What of a stamp an entry that differs from the one the open found holds.
  std::string StampKept(const EntryBytes& now) const {
    auto differ = [&](int64_t from, int64_t to) {
      return !std::equal(now.begin() + from, now.begin() + to, entryAsOpened_.begin() + from);
    };
    const bool archive = differ(fat_dir::Attributes.offset, fat_dir::Attributes.End());
    const bool time = differ(fat_dir::WriteTime.offset, fat_dir::WriteDate.End());
    return archive == time ? "date, time and archive bit" : archive ? "archive bit" : "date and time";
  }

  // Whether no file stands where the save's journal would go. One there is
  // one that the run found and could not take (see RecoverUnfinishedSave):
  // the save could not make its own, so neither it nor its check goes on.
  bool JournalPlaceFree() {
    const std::string journal = host_.JournalPath();
    std::unique_ptr<FileServices> look = journal.empty() ? nullptr : host_.Another();
    if (!look || !look->Open(journal, OpenMode::Read)) return true;
    look->Close();
    return Fail("its journal " + journal + " is in the way: move it away first", FailureKind::WriteFailed);
  }

  // After writes that were not made, the image as its host file holds it:
  // what was worked out for them (a table entry, the entry's stamp) is gone.
  // The error of the write stays the one told.
  void ReadAnew() {
    inner_.reset();
    const std::string why = lastError_;
    const std::optional<FailureKind> kind = lastKind_;
    if (!Guarded([&] { inner_ = std::make_unique<InnerFile>(host_, imagePath_, mode_, path_); })) inner_.reset();
    lastError_ = why;
    lastKind_ = kind;
  }

  // The words name places inside the image, whose names are its bytes.
  bool Fail(std::string_view words, std::optional<FailureKind> kind = std::nullopt) {
    lastError_ = PrintablePath(words);
    lastKind_ = kind;
    return false;
  }
  bool HostFailed() { return Fail(host_.LastError(), host_.LastFailureKind()); }
  bool LinkedFailed() { return Fail(inner_->image.Linked().LastError(), inner_->image.Linked().LastFailureKind()); }

  template <typename Step>
  bool Guarded(Step step) {
    try {
      step();
      return true;
    } catch (const ImageFault& fault) {
      return Fail(fault.words, fault.kind);
    }
  }

  // DOS opens no file marked read-only for writing, and neither does the
  // load of a file it may save.
  bool Writable(OpenMode mode) {
    if (mode == OpenMode::Read || (inner_->file.entry.attributes & fat_dir::ReadOnly) == 0) return true;
    return Fail(inner_->file.path + ": is marked read-only", FailureKind::ReadOnly);
  }

  bool Inside(std::size_t count, const char* beyond) {
    if (!inner_) return Fail("it is not open");
    const int64_t size = inner_->map.Size();
    if (count > static_cast<uint64_t>(size) || position_ > size - static_cast<int64_t>(count)) return Fail(beyond);
    return true;
  }

  bool Advanced(std::size_t count, bool moved) {
    if (moved) position_ += static_cast<int64_t>(count);
    return moved;
  }

  // Before any byte of the file's [offset, offset + count) or of its entry
  // is written: the image has room for them there, and nothing else
  // claims the clusters that hold them.
  void VetWrite(int64_t offset, int64_t count) {
    VirtualDisk& disk = inner_->image.Disk();
    inner_->map.ForEachPiece(offset, count,
                             [&](int64_t at, int64_t, int64_t length) { disk.CheckWritable(at, length); });
    disk.CheckWritable(inner_->file.entry.diskOffset, fat_dir::Size);
    const int64_t clusterBytes = inner_->volume.Layout().clusterBytes;
    const std::size_t clusters = static_cast<std::size_t>((offset + count + clusterBytes - 1) / clusterBytes);
    if (inner_->clustersVetted && *inner_->clustersVetted >= clusters) return;
    RefuseSharedClusters(inner_->volume, inner_->file, inner_->map, clusters);
    inner_->clustersVetted = clusters;
  }

  // What DOS changes in the entry of a file a program wrote: the write time
  // and the archive bit, nothing more. The time and date lie side by side:
  // one write stamps both. The entry as stamped is kept for Flush to read
  // back. A failed save's put-back stamps nothing.
  void StampEntry(VirtualDisk& disk, int64_t entryAt) {
    static_assert(fat_dir::WriteTime.End() == fat_dir::WriteDate.offset);
    if (!stamping_) return;
    DirEntry& entry = inner_->file.entry;
    EntryBytes changed = EntryNow();
    if ((entry.attributes & fat_dir::Archive) == 0) {
      Put(changed.data(), fat_dir::Attributes, entry.attributes | fat_dir::Archive);
      WriteEntryBytes(disk, entryAt, changed.data(), fat_dir::Attributes.offset, fat_dir::Attributes.End());
      entry.attributes |= fat_dir::Archive;
    }
    const DosTimestamp now = clock_();
    Put(changed.data(), fat_dir::WriteTime, now.time);
    Put(changed.data(), fat_dir::WriteDate, now.date);
    WriteEntryBytes(disk, entryAt, changed.data(), fat_dir::WriteTime.offset, fat_dir::WriteDate.End());
    entryStamped_ = changed;
  }

  // Bytes [from, to) of the entry at `entryAt`, from its changed copy.
  static void WriteEntryBytes(VirtualDisk& disk, int64_t entryAt, const uint8_t* entry, int64_t from, int64_t to) {
    disk.Write(entryAt + from, entry + from, static_cast<std::size_t>(to - from));
  }

  FileServices& host_;
  DosPath path_;
  std::function<DosTimestamp()> clock_;
  std::unique_ptr<InnerFile> inner_;
  std::string imagePath_;
  OpenMode mode_ = OpenMode::Read;
  int64_t position_ = 0;
  // The entry and the image's length as a writable open found them.
  EntryBytes entryAsOpened_{};
  int64_t sizeAsOpened_ = 0;
  // Whether a write stamps the entry: not once a failed save puts it back;
  // and the entry as the last write stamped it, until it is read back.
  bool stamping_ = true;
  std::optional<EntryBytes> entryStamped_;
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
  std::string foundPath_;
};

}  // namespace

std::unique_ptr<ImageFileServices> MakeImageFileServices(FileServices& host, const std::string& innerPath,
                                                         std::function<DosTimestamp()> clock) {
  return std::make_unique<InnerFileServices>(host, innerPath, std::move(clock));
}

}  // namespace qor
