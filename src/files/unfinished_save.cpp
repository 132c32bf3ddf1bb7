#include "files/unfinished_save.h"

#include <memory>
#include <optional>
#include <vector>

#include "files/save_journal.h"
#include "text/printable_path.h"

namespace qor {
namespace {

// Far beyond any journal a save writes (the few blocks it changes): a
// longer file is no journal of it.
constexpr int64_t MostJournalBytes = int64_t{64} << 20;

struct Found {
  std::string path;     // the file as given
  std::string journal;  // its journal's path
  std::optional<FileIdentity> identity;
  std::string Shown() const { return PrintablePath(path) + ": "; }
};

UnfinishedSave Problem(const Found& found, const std::string& why, std::optional<FailureKind> kind) {
  return {"",
          found.Shown() + "the old bytes of an unfinished save could not be put back from its journal " +
              PrintablePath(found.journal) + " (" + why + ")",
          kind.value_or(FailureKind::WriteFailed)};
}

// The journal's bytes; nothing, with `failed` set, when it could not be read.
std::optional<std::vector<uint8_t>> ReadJournal(FileServices& reader, const Found& found, UnfinishedSave& failed) {
  int64_t size = 0;
  std::vector<uint8_t> bytes;
  bool read = reader.Size(size);
  if (read) {
    // Only the start of one too long to be a journal: enough to tell it is none.
    bytes.resize(static_cast<std::size_t>(size > MostJournalBytes ? 0 : size));
    read = reader.Seek(0) && reader.Read(bytes.data(), bytes.size());
    if (size > MostJournalBytes) bytes.assign(1, 0);
  }
  if (!read) failed = Problem(found, reader.LastError(), reader.LastFailureKind());
  reader.Close();
  if (!read) return std::nullopt;
  return bytes;
}

// The files the journal names, each open for writing and locked, when each
// is still the file it was written for, its bytes the old or the new ones.
class JournalFiles {
 public:
  // `owner` is the file the journal was found for, open for writing and locked.
  explicit JournalFiles(FileServices& owner) : owner_(owner) {}
  JournalFiles(const JournalFiles&) = delete;
  JournalFiles& operator=(const JournalFiles&) = delete;
  ~JournalFiles() {
    // The last opened first, as held signals nest.
    for (auto files = owned_.rbegin(); files != owned_.rend(); ++files) (*files)->Close();
  }

  // Why the journal cannot be put back; empty when it can. `foreign` tells
  // whether that is because its files are not those it names.
  std::string Open(FileServices& host, const SaveJournal& journal, bool& foreign) {
    for (const JournalFile& told : journal.files) {
      if (std::string why = OpenOne(host, told, told.identity == journal.owner, foreign); !why.empty()) return why;
    }
    for (const JournalRange& range : journal.ranges) {
      if (std::string why = Unexpected(range, foreign); !why.empty()) return why;
    }
    return "";
  }

  // The old bytes written back, each file cut back to its old size and on the disk.
  std::string PutBack(const SaveJournal& journal) {
    for (const JournalRange& range : journal.ranges) {
      FileServices& files = *files_[range.file];
      if (!files.Seek(range.offset) || !files.Write(range.oldBytes.data(), range.oldBytes.size())) return Why(files);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
      FileServices& files = *files_[i];
      int64_t size = 0;
      if (!files.Size(size) || (size > journal.files[i].sizeBefore && !files.Truncate(journal.files[i].sizeBefore)) ||
          !files.Flush()) {
        return Why(files);
      }
    }
    return "";
  }

  std::optional<FailureKind> Kind() const { return kind_; }

 private:
  std::string OpenOne(FileServices& host, const JournalFile& told, bool isOwner, bool& foreign) {
    if (!isOwner) owned_.push_back(host.Another());
    FileServices& files = isOwner ? owner_ : *owned_.back();
    files_.push_back(&files);
    int64_t size = 0;
    if ((!isOwner && !files.OpenImage(told.identity.path, OpenMode::ReadWrite)) || !files.Size(size) ||
        (!isOwner && !files.Lock(0, size))) {
      return PrintablePath(told.identity.path) + ": " + Why(files);
    }
    foreign = files.Identity() != told.identity || size < told.sizeBefore || size > told.sizeAfter;
    return foreign ? PrintablePath(told.identity.path) + " is another file now" : "";
  }

  std::string Why(const FileServices& files) {
    kind_ = files.LastFailureKind();
    return files.LastError();
  }

  // Why the range's bytes are none the save could have left: each byte is
  // the old one or the new one, whatever point the save was cut at.
  std::string Unexpected(const JournalRange& range, bool& foreign) {
    FileServices& files = *files_[range.file];
    std::vector<uint8_t> now(range.oldBytes.size());
    if (!files.Seek(range.offset) || !files.Read(now.data(), now.size())) return Why(files);
    for (std::size_t i = 0; i < now.size(); ++i) {
      foreign = now[i] != range.oldBytes[i] && now[i] != range.newBytes[i];
      if (foreign) return PrintablePath(files.Identity() ? files.Identity()->path : "a file") + " was changed since";
    }
    return "";
  }

  FileServices& owner_;
  std::vector<FileServices*> files_;  // for each file of the journal
  std::vector<std::unique_ptr<FileServices>> owned_;
  std::optional<FailureKind> kind_;
};

UnfinishedSave Removed(FileServices& host, const Found& found, std::string note) {
  std::unique_ptr<FileServices> remover = host.Another();
  if (!remover->Remove(found.journal)) {
    note += "; removing the journal failed (" + remover->LastError() + "): remove it by hand";
  }
  return {note, "", FailureKind::WriteFailed};
}

UnfinishedSave PutBack(FileServices& host, FileServices& owner, const Found& found, const SaveJournal& journal) {
  JournalFiles files(owner);
  bool foreign = found.identity != journal.owner;
  std::string why =
      foreign ? "it was kept for " + PrintablePath(journal.owner.path) : files.Open(host, journal, foreign);
  if (foreign) {
    return {found.Shown() + PrintablePath(found.journal) + " is the journal of a save of other bytes (" + why +
                "): it was not put back; move it away before saving",
            "", FailureKind::WriteFailed};
  }
  if (why.empty()) why = files.PutBack(journal);
  if (!why.empty()) return Problem(found, why, files.Kind());
  return Removed(host, found,
                 found.Shown() + "an earlier save was cut short; its old bytes were put back from " +
                     PrintablePath(found.journal));
}

// Whether a file stands at the journal's path (one that cannot be read included).
bool JournalThere(FileServices& host, const std::string& journal) {
  std::unique_ptr<FileServices> look = host.Another();
  if (!look->Open(journal, OpenMode::Read)) return look->LastFailureKind() != FailureKind::Missing;
  look->Close();
  return true;
}

// The journal found for the file `owner` has open for writing and locked:
// no save of it is under way, and the journal is the last one's.
UnfinishedSave TakeJournal(FileServices& host, FileServices& owner, const Found& found) {
  std::unique_ptr<FileServices> reader = host.Another();
  if (!reader->Open(found.journal, OpenMode::Read)) {
    if (reader->LastFailureKind() == FailureKind::Missing) return {};
    return Problem(found, reader->LastError(), reader->LastFailureKind());
  }
  UnfinishedSave failed;
  std::optional<std::vector<uint8_t>> bytes = ReadJournal(*reader, found, failed);
  if (!bytes) return failed;
  if (!StartsAsJournal(*bytes)) {
    return {found.Shown() + PrintablePath(found.journal) +
                " is in the way of its journal, and is none this program wrote: it was left alone; move it away "
                "before saving",
            "", FailureKind::WriteFailed};
  }
  std::optional<SaveJournal> journal = DecodeJournal(*bytes);
  // Written whole and on the disk before the first change: one that is not
  // was cut short before it.
  if (!journal) {
    return Removed(host, found,
                   found.Shown() + "an earlier save was cut short before it changed anything; its incomplete journal " +
                       PrintablePath(found.journal) + " was removed");
  }
  return PutBack(host, owner, found, *journal);
}

}  // namespace

UnfinishedSave RecoverUnfinishedSave(FileServices& host, const std::string& path) {
  std::unique_ptr<FileServices> probe = host.Another();
  if (!probe || !probe->OpenImage(path, OpenMode::Read)) return {};
  const Found found{path, probe->JournalPath(), probe->Identity()};
  probe->Close();
  if (found.journal.empty() || !JournalThere(host, found.journal)) return {};
  // A save under way holds the file's lock from before its journal is made
  // until after it is removed: taking the lock first, the journal read is a
  // finished one, never one being written.
  std::unique_ptr<FileServices> owner = host.Another();
  int64_t size = 0;
  if (!owner->OpenImage(path, OpenMode::ReadWrite) || !owner->Size(size) || !owner->Lock(0, size)) {
    return Problem(found, owner->LastError(), owner->LastFailureKind());
  }
  UnfinishedSave taken = TakeJournal(host, *owner, found);
  owner->Close();
  return taken;
}

}  // namespace qor
