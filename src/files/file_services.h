#pragma once
// The file steps the load and the save are made of, behind a narrow interface
// so that tests can make any one of them fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor {

enum class OpenMode {
  Read,           // --show: no write permission needed, no reader disturbed
  ReadForChange,  // the load before an edit: read only, but a file the save
                  // could not write is refused now rather than after the edit
  ReadWrite,      // the save
};

// What kind of failure a load or a save met, stable for scripts to branch
// on. The file services tell the kinds a step alone shows (nothing at the
// path, a lock another program holds); the load and the save tell the rest
// by the step that failed.
enum class FailureKind {
  Missing,           // nothing at the path, or no single file it could mean
  Unreadable,        // there, but it cannot be read (permissions, a folder, the disk)
  NotADriver,        // read, but it holds no configuration block this program takes
  ReadOnly,          // a change could not be written: permissions, flags, file system, device
  Locked,            // another program holds it
  ChangedMeanwhile,  // another program changed or replaced it since it was read
  WriteFailed,       // a step of the save failed: the write, the flush, the read-back, the close
  ImageRefused,      // the disk image cannot be edited as it is
};

// The kind of an open the system refused for want of permission. Only the
// save opens for writing, on a file the load could read: it cannot write the
// file; any other open cannot read it.
inline FailureKind KindOfDeniedOpen(OpenMode mode) {
  return mode == OpenMode::ReadWrite ? FailureKind::ReadOnly : FailureKind::Unreadable;
}

// The words LastError gives when another program holds a lock Lock wants.
inline constexpr const char* LockedByAnotherProgram = "is locked by another program";

// Which file an open reached, as a save's journal records it: a later run
// puts old bytes back only into the very file they came from.
struct FileIdentity {
  std::string path;     // its full path, links resolved
  uint64_t volume = 0;  // the file system it lies on; for a disk device, the device's own number
  uint64_t file = 0;    // the file on that file system; 0 for a disk device
  bool operator==(const FileIdentity&) const = default;
};

class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing regular file; never creates or truncates one. Read and
  // ReadForChange open it for reading only; ReadForChange and ReadWrite refuse
  // a file that could not be written (marked read-only or append-only, or on
  // a read-only file system). From a ReadWrite open until Close, the signals
  // that would end the program wait, so that none cuts a save short or
  // interrupts one of its steps; they act at Close.
  virtual bool Open(const std::string& path, OpenMode mode) = 0;
  // Opens a disk image, as Open opens a file; where the system lets it, a
  // disk device (a whole disk, or one partition of it) too, read as the image
  // its bytes make. A device is never opened as a driver file itself. Size
  // gives a device's size. ReadForChange and ReadWrite claim a device for
  // this open alone, which fails while a file system on it is mounted or
  // another program holds it.
  virtual bool OpenImage(const std::string& path, OpenMode mode) { return Open(path, mode); }
  virtual bool Size(int64_t& size) = 0;
  virtual bool Seek(int64_t offset) = 0;
  // Each moves the whole count from the current position on, or fails.
  virtual bool Read(uint8_t* data, std::size_t count) = 0;
  // Where the system can promise room on the disk for bytes inside the file
  // (a page of a sparse file, a copy-on-write block), it does so first, so
  // that a full disk fails the write before any byte is moved.
  virtual bool Write(const uint8_t* data, std::size_t count) = 0;
  // Exclusive locks that other programs honour, on the whole file and on the
  // bytes from offset for length, held until Close; fails, with the words
  // LockedByAnotherProgram, when another program holds either.
  virtual bool Lock(int64_t offset, int64_t length) = 0;
  // Whether another program holds a lock that Lock(offset, length) would
  // meet now, on a file opened in any mode; takes no lock that outlasts the
  // call. False where the system cannot tell: the save's Lock still decides.
  virtual bool HeldByAnotherProgram(int64_t offset, int64_t length) = 0;
  // A shared lock on the whole file, held until Close, on a file opened in
  // any mode: others may read it and share the lock, but none takes Lock
  // meanwhile. For a file that is read and must not change underneath (a
  // disk image's parent). Fails as Lock does.
  virtual bool LockShared() = 0;
  // Puts written bytes on the disk.
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
  // Whether `path` still names the file the last Open opened, the very file
  // and not merely one of that name: another program may have renamed
  // another file over it meanwhile. Also after Close.
  virtual bool StillNamedBy(const std::string& path) = 0;
  // Why the last step that failed did, in plain lower-case words that follow
  // the file's name ("permission denied", "is a folder", "no such file");
  // empty when the system gave no reason.
  virtual std::string LastError() const = 0;
  // The kind of the last failure where the step alone tells it (an open that
  // found nothing, or a file that could not be written; a lock another
  // program holds); nothing where that depends on what the step was for (a
  // read that failed).
  virtual std::optional<FailureKind> LastFailureKind() const = 0;
  // The entries of `directory` ("." for the current one) whose names match
  // `name` as DOS would: the exact name alone when it exists, otherwise every
  // entry equal to it ignoring case (none, one, or more where case counts).
  virtual std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) = 0;
  // The content of the file at `path`, of any kind that reads through to its
  // end (a pipe, a device: a settings file), in one go apart from any open
  // file: false, with LastError's words, when it cannot be read. It stops
  // once `bytes` holds more than `limit`, so that memory stays bounded.
  virtual bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes) = 0;
  // Where the file at `path` (a folder too) truly lies, looked up now: the
  // absolute path with every link followed and no "." or ".." left, its parts
  // joined by '/' on every system. The real path of the file the last Open
  // opened, read from the open file itself, so that a link put in place of a
  // name after the open cannot mislead it. Empty when it cannot be found, and
  // on a system without links, where a path is only what it says.
  virtual std::string RealPath(const std::string&) { return {}; }
  virtual std::string OpenedRealPath() { return {}; }
  // Where the journal of a save of the open file is kept while the save
  // lasts (see WriteBatch): beside a file, in the user's state folder for a
  // disk device. Empty where this system keeps none.
  virtual std::string JournalPath() = 0;
  // The open file's identity; nothing where the system cannot tell it.
  virtual std::optional<FileIdentity> Identity() = 0;
  // Makes a new file at `path`, and the folders missing on the way to it,
  // and opens it for writing; fails when a file is there already. Its Flush
  // puts its name in its folder on the disk as well as its bytes.
  virtual bool Create(const std::string& path) = 0;
  // Removes the file at `path` and puts its folder on the disk without it.
  virtual bool Remove(const std::string& path) = 0;
  // Cuts the open file back to its first `size` bytes.
  virtual bool Truncate(int64_t size) = 0;
  // After a failed save, before its bytes are put back: what the writes of
  // this open changed beside the file's bytes (a file inside an image: its
  // entry's date, time and archive bit, what the image added to hold the
  // bytes) put back as the open found it, and the writes that follow change
  // the file's bytes alone. True when nothing beside them is left changed;
  // otherwise LastError says what is.
  virtual bool PutBackAsOpened() { return true; }
  // Services of the same kind for one more file, opened and closed on their
  // own (a disk image's parent, or an extent beside its descriptor); null
  // where no other file can be reached.
  virtual std::unique_ptr<FileServices> Another() = 0;
};

}  // namespace qor
