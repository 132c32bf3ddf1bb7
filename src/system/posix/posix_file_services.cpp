#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "driver/error_words.h"
#include "files/save_journal.h"
#include "system/posix/block_devices.h"
#include "system/posix/held_signals.h"
#include "system/posix/mounts.h"
#include "system/posix/past_cache_io.h"
#include "system/posix/posix_file_services.h"
#include "system/posix/retry_interrupted.h"

namespace qor {
namespace {

// Files the system lets no one change in place, whatever their permissions:
// why, or null for any other file (and where the file system has no such
// marks).
const char* MarkedUnchangeable([[maybe_unused]] int fd, [[maybe_unused]] const struct stat& st) {
#if defined(FS_IOC_GETFLAGS)
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return nullptr;
  if (flags & FS_IMMUTABLE_FL) return "is immutable";
  if (flags & FS_APPEND_FL) return "is append-only";
#elif defined(UF_APPEND)
  if (st.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE)) return "is immutable";
  if (st.st_flags & (UF_APPEND | SF_APPEND)) return "is append-only";
#endif
  return nullptr;
}

// What an error of an open for `mode` means for scripts.
FailureKind KindOfOpenError(int error, OpenMode mode) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FailureKind::Missing;
    case EACCES:
    case EPERM: return KindOfDeniedOpen(mode);
    case EROFS: return FailureKind::ReadOnly;
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK: return FailureKind::Locked;
    default: return FailureKind::Unreadable;
  }
}

// Why an open refused the file it found.
struct OpenRefusal {
  std::string why;
  FailureKind kind;
};

// Why the save could not write the file, or nothing when it could. Root may
// open any file for writing; a file with no write permission bit is still one
// the user marked read-only.
std::optional<OpenRefusal> WhyNotWritable(int fd, const std::string& path, const struct stat& st) {
  if (S_ISBLK(st.st_mode) && DeviceReadOnly(fd)) return OpenRefusal{"is a read-only device", FailureKind::ReadOnly};
  if (const char* why = S_ISREG(st.st_mode) ? MarkedUnchangeable(fd, st) : nullptr) {
    return OpenRefusal{why, FailureKind::ReadOnly};
  }
  if (::access(path.c_str(), W_OK) != 0)
    return OpenRefusal{ErrorWords(errno), KindOfOpenError(errno, OpenMode::ReadWrite)};
  if ((st.st_mode & 0222) == 0) return OpenRefusal{"permission denied", FailureKind::ReadOnly};
  return std::nullopt;
}

// A file system mounted on the file's bytes, which a change would write
// under it: on a device that no exclusive open can keep it off (one a
// program in user space mounted), or on a loop device over the file.
std::optional<OpenRefusal> MountUsing(const struct stat& st) {
  std::string why = WhyMounted(st);
  if (why.empty()) return std::nullopt;
  return OpenRefusal{std::move(why), FailureKind::Locked};
}

// What an open is meant to find: a driver file is a regular file, and a disk
// image may be a disk device as well.
enum class Wanted { RegularFile, DiskImage };

// The device at `path`, where an open for `mode` is to claim it: an image
// about to be changed, so that no file system is mounted on it meanwhile.
std::optional<dev_t> DeviceToClaim(const std::string& path, OpenMode mode, Wanted wanted) {
  struct stat st;
  if (wanted != Wanted::DiskImage || mode == OpenMode::Read || !BlockDevicesOpened()) return std::nullopt;
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

// Why the file an open for `mode` found is not the kind wanted, or nothing.
std::optional<OpenRefusal> WhyNotTaken(const struct stat& st, OpenMode mode, Wanted wanted,
                                       std::optional<dev_t> claimed) {
  if (S_ISDIR(st.st_mode)) return OpenRefusal{"is a folder", FailureKind::Unreadable};
  if (S_ISBLK(st.st_mode) && BlockDevicesOpened()) {
    // Opened for a driver file only when its content is no disk image.
    if (wanted == Wanted::RegularFile) {
      return OpenRefusal{"is a disk device with neither an MBR partition table nor a FAT volume on it",
                         FailureKind::Unreadable};
    }
    // Another file put at the path between the look and the open, unclaimed.
    if (mode != OpenMode::Read && claimed != st.st_rdev) {
      return OpenRefusal{"was replaced while it was being opened", FailureKind::ChangedMeanwhile};
    }
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return OpenRefusal{"is not a regular file", FailureKind::Unreadable};
}

bool HeldByAnother(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

#ifdef F_OFD_SETLK
constexpr int OfdSetLock = F_OFD_SETLK, OfdGetLock = F_OFD_GETLK;
#else
constexpr int OfdSetLock = -1, OfdGetLock = -1;
#endif

// A record lock's command on an exclusive lock of the bytes: 0, or the error.
// Open-file-description locks belong to this descriptor alone; where the
// system lacks them (`ofd` -1, or EINVAL from a kernel from before them),
// process locks serve, as the program holds the file through one descriptor
// only.
int OnRecord(int fd, int ofd, int process, struct flock& region) {
  auto attempt = [&](int command) {
    return RetryInterrupted(OnInterrupt::Retry, [&] { return ::fcntl(fd, command, &region); }) == 0 ? 0 : errno;
  };
  if (ofd != -1) {
    int error = attempt(ofd);
    if (error != EINVAL) return error;
  }
  return attempt(process);
}

struct flock LockOn(int64_t offset, int64_t length, short type = F_WRLCK) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  return region;
}

int LockRecord(int fd, int64_t offset, int64_t length) {
  struct flock region = LockOn(offset, length);
  return OnRecord(fd, OfdSetLock, F_SETLK, region);
}

// A whole-file lock another open holds: one tried and let go at once, which
// a descriptor opened for reading may take too.
bool FileLockedByAnother(int fd) {
  if (RetryInterrupted(OnInterrupt::Retry, [&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0)
    return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

// Asking needs no write access, where taking the lock would.
bool RecordLockedByAnother(int fd, int64_t offset, int64_t length) {
  struct flock region = LockOn(offset, length);
  return OnRecord(fd, OfdGetLock, F_GETLK, region) == 0 && region.l_type != F_UNLCK;
}

// Room on the disk for bytes inside the file, where the system can promise
// it: 0, or the error that says the disk cannot hold them.
int ReserveRoom(int fd, int64_t offset, std::size_t count) {
#if defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
  struct stat st;
  if (count == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (offset + static_cast<int64_t>(count) > st.st_size) return 0;
  int error = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(count));
  // Other errors (a file system that cannot promise room) leave it to the write.
  return error == ENOSPC || error == EDQUOT ? error : 0;
#else
  (void)fd, (void)offset, (void)count;
  return 0;
#endif
}

// The path `path` names with every link followed, or empty.
std::string Resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// Where the open file `fd` lies, as the system tells it from the descriptor
// (Linux's /proc, F_GETPATH), or empty.
std::string DescriptorPath(int fd) {
#if defined(F_GETPATH)
  char path[PATH_MAX];
  if (::fcntl(fd, F_GETPATH, path) == 0) return path;
#else
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
  if (length > 0 && static_cast<std::size_t>(length) < path.size() && path[0] == '/') {
    path.resize(static_cast<std::size_t>(length));
    return path;
  }
#endif
  return {};
}

// The folder that holds `path`'s entry.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its links resolved, or as given where that fails.
std::string ResolvedOrAsGiven(const std::string& path) {
  std::string resolved = Resolved(path);
  return resolved.empty() ? path : resolved;
}

// Where the program keeps what it must find again in a later run: the
// user's state folder, as the XDG rules name it.
std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/" SETUP_PROGRAM_NAME;
  const char* home = std::getenv("HOME");
  const struct passwd* user = home && home[0] == '/' ? nullptr : ::getpwuid(::getuid());
  const std::string homeFolder = home && home[0] == '/' ? home : user ? user->pw_dir : "";
  return homeFolder.empty() ? "" : homeFolder + "/.local/state/" SETUP_PROGRAM_NAME;
}

// Puts the folder's entries on the disk; a file system that cannot flush a
// folder (EINVAL) keeps them there itself.
int FlushFolder(const std::string& folder) {
  int fd = RetryInterrupted(OnInterrupt::Retry,
                            [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return errno;
  int error = RetryInterrupted(OnInterrupt::Retry, [&] { return ::fsync(fd); }) == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL ? 0 : error;
}

// Makes the folders missing on the way to `folder`, for the user alone.
int MakeFolders(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return 0;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    if (int error = MakeFolders(parent)) return error;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return FlushFolder(parent);
}

class PosixFileServices : public FileServices {
 public:
  ~PosixFileServices() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Open(const std::string& path, OpenMode mode) override { return OpenAs(path, mode, Wanted::RegularFile); }
  bool OpenImage(const std::string& path, OpenMode mode) override { return OpenAs(path, mode, Wanted::DiskImage); }

  bool Size(int64_t& size) override {
    struct stat st;
    if (fd_ < 0) return Fail(EBADF);
    if (sector_) return DeviceSize(fd_, size) || Fail(errno);
    if (::fstat(fd_, &st) != 0) return Fail(errno);
    size = st.st_size;
    return true;
  }

  bool Seek(int64_t offset) override {
    if (fd_ < 0) return Fail(EBADF);
    if (offset < 0) return Fail("a position before the file's start");
    position_ = offset;
    return true;
  }

  bool Read(uint8_t* data, std::size_t count) override {
    return Transfer(count, "the file ended sooner than expected", [&](std::size_t done) {
      if (sector_)
        return ReadPastCache(fd_, data + done, count - done, position_ + static_cast<int64_t>(done), sector_);
      return ::pread(fd_, data + done, count - done, static_cast<off_t>(position_ + static_cast<int64_t>(done)));
    });
  }

  bool Write(const uint8_t* data, std::size_t count) override {
    if (fd_ < 0) return Fail(EBADF);
    if (int error = ReserveRoom(fd_, position_, count)) return Fail(error);
    return Transfer(count, "the disk took no more bytes", [&](std::size_t done) {
      if (sector_)
        return WritePastCache(fd_, data + done, count - done, position_ + static_cast<int64_t>(done), sector_);
      return ::pwrite(fd_, data + done, count - done, static_cast<off_t>(position_ + static_cast<int64_t>(done)));
    });
  }

  bool Lock(int64_t offset, int64_t length) override {
    if (fd_ < 0) return Fail(EBADF);
    auto lockWhole = [&] { return ::flock(fd_, LOCK_EX | LOCK_NB); };
    int error = RetryInterrupted(OnInterrupt::Retry, lockWhole) == 0 ? LockRecord(fd_, offset, length) : errno;
    if (error == 0) return true;
    return HeldByAnother(error) ? Fail(LockedByAnotherProgram, FailureKind::Locked) : Fail(error);
  }

  // Both kinds of lock, as Lock takes them, so that a program that honours
  // either waits; a length of 0 reaches to any end the file may grow to.
  bool LockShared() override {
    if (fd_ < 0) return Fail(EBADF);
    struct flock region = LockOn(0, 0, F_RDLCK);
    auto lockWhole = [&] { return ::flock(fd_, LOCK_SH | LOCK_NB); };
    int error =
        RetryInterrupted(OnInterrupt::Retry, lockWhole) == 0 ? OnRecord(fd_, OfdSetLock, F_SETLK, region) : errno;
    if (error == 0) return true;
    return HeldByAnother(error) ? Fail(LockedByAnotherProgram, FailureKind::Locked) : Fail(error);
  }

  std::unique_ptr<FileServices> Another() override { return MakePosixFileServices(); }

  bool HeldByAnotherProgram(int64_t offset, int64_t length) override {
    return fd_ >= 0 && (FileLockedByAnother(fd_) || RecordLockedByAnother(fd_, offset, length));
  }

  bool Flush() override {
    if (fd_ < 0) return Fail(EBADF);
    if (RetryInterrupted(OnInterrupt::Retry, [&] { return ::fsync(fd_); }) != 0) return FailStep(errno);
    int error = created_ ? FlushFolder(FolderOf(path_)) : 0;
    return error == 0 || Fail(error);
  }

  // A disk device's journal lies in the user's state folder, named by the
  // device's number, which any path to it shares.
  std::string JournalPath() override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return "";
    if (sector_ == 0) return ResolvedOrAsGiven(path_) + JournalSuffix;
    const std::string folder = StateFolder();
    if (folder.empty()) return "";
    return folder + "/device-" + std::to_string(major(st.st_rdev)) + "-" + std::to_string(minor(st.st_rdev)) +
           JournalSuffix;
  }

  std::optional<FileIdentity> Identity() override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    if (sector_ != 0) return FileIdentity{ResolvedOrAsGiven(path_), static_cast<uint64_t>(st.st_rdev), 0};
    return FileIdentity{ResolvedOrAsGiven(path_), static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }

  bool Create(const std::string& path) override {
    if (fd_ >= 0) return Fail(EBUSY);
    if (int error = MakeFolders(FolderOf(path))) return Fail(error);
    int fd = RetryInterrupted(OnInterrupt::Retry, [&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    });
    if (fd < 0) return Fail(errno == EEXIST ? std::string("exists already") : ErrorWords(errno));
    struct stat st;
    ::fstat(fd, &st);
    fd_ = fd;
    sector_ = 0;
    created_ = true;
    path_ = path;
    opened_ = {st.st_dev, st.st_ino};
    position_ = 0;
    return true;
  }

  bool Remove(const std::string& path) override {
    if (RetryInterrupted(OnInterrupt::Retry, [&] { return ::unlink(path.c_str()); }) != 0) return Fail(errno);
    int error = FlushFolder(FolderOf(path));
    return error == 0 || Fail(error);
  }

  bool Truncate(int64_t size) override {
    if (fd_ < 0) return Fail(EBADF);
    if (sector_ != 0) return Fail("a disk device keeps its size");
    auto cut = [&] { return ::ftruncate(fd_, static_cast<off_t>(size)); };
    return RetryInterrupted(OnInterrupt::Retry, cut) == 0 || FailStep(errno);
  }

  std::string LastError() const override { return lastError_; }
  std::optional<FailureKind> LastFailureKind() const override { return lastKind_; }

  bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes) override {
    int fd =
        RetryInterrupted(OnInterrupt::Retry, [&] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return Fail(errno);
    struct stat st;
    bool read = ::fstat(fd, &st) != 0 ? Fail(errno) : S_ISDIR(st.st_mode) ? Fail(EISDIR) : ReadToEnd(fd, limit, bytes);
    ::close(fd);
    return read;
  }

  std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) override {
    std::string folder = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    struct stat st;
    if (::lstat((folder + name).c_str(), &st) == 0) return {name};
    std::vector<std::string> matches;
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return matches;
    while (struct dirent* entry = ::readdir(dir)) {
      if (::strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return matches;
  }

  bool Close() override {
    if (fd_ < 0) return Fail(EBADF);
    int fd = fd_;
    fd_ = -1;
    // Interrupted, the descriptor is gone all the same, and the bytes were
    // flushed before: only another error is a failed close.
    bool closed = ::close(fd) == 0 || errno == EINTR || FailStep(errno);
    held_.reset();
    created_ = false;
    return closed;
  }

  std::string RealPath(const std::string& path) override { return Resolved(path); }

  // Without the descriptor's own word, the name it was opened by, followed
  // now, where that still leads to the very file.
  std::string OpenedRealPath() override {
    if (fd_ < 0) return {};
    if (std::string path = DescriptorPath(fd_); !path.empty()) return path;
    std::string path = Resolved(path_);
    return !path.empty() && StillNamedBy(path) ? path : std::string();
  }

  bool StillNamedBy(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == opened_;
  }

 private:
  bool OpenAs(const std::string& path, OpenMode mode, Wanted wanted) {
    if (fd_ >= 0) return Fail(EBUSY);
    if (mode == OpenMode::ReadWrite) held_.emplace();
    const std::optional<dev_t> claimed = DeviceToClaim(path, mode, wanted);
    // O_NONBLOCK keeps a FIFO or device from hanging the open; it is refused below.
    int access = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | (claimed ? ExclusiveDeviceOpen() : 0);
    int fd = RetryInterrupted(OnInterrupt::Retry,
                              [&] { return ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
      if (claimed && errno == EBUSY) return FailOpen({WhyDeviceBusy(*claimed), FailureKind::Locked});
      return FailOpen({ErrorWords(errno), KindOfOpenError(errno, mode)});
    }
    struct stat st;
    std::optional<OpenRefusal> refusal = ::fstat(fd, &st) != 0 ? OpenRefusal{ErrorWords(errno), FailureKind::Unreadable}
                                                               : WhyNotTaken(st, mode, wanted, claimed);
    if (!refusal && mode != OpenMode::Read) refusal = WhyNotWritable(fd, path, st);
    if (!refusal && mode != OpenMode::Read) refusal = MountUsing(st);
    if (!refusal && S_ISBLK(st.st_mode) && !PassCache(fd))
      refusal = OpenRefusal{ErrorWords(errno), FailureKind::Unreadable};
    if (refusal) {
      ::close(fd);
      return FailOpen(*refusal);
    }
    fd_ = fd;
    sector_ = S_ISBLK(st.st_mode) ? SectorSize(fd) : 0;
    created_ = false;
    path_ = path;
    opened_ = {st.st_dev, st.st_ino};
    position_ = 0;
    return true;
  }

  struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
  };

  bool Fail(int error) { return Fail(ErrorWords(error)); }
  bool FailStep(int error) { return Fail(StepErrorWords(error)); }
  // A failed open holds nothing back.
  bool FailOpen(OpenRefusal refusal) {
    held_.reset();
    return Fail(std::move(refusal.why), refusal.kind);
  }
  bool Fail(std::string why, std::optional<FailureKind> kind = std::nullopt) {
    lastError_ = std::move(why);
    lastKind_ = kind;
    return false;
  }

  bool ReadToEnd(int fd, std::size_t limit, std::string& bytes) {
    char buffer[4096];
    while (bytes.size() <= limit) {
      ssize_t count = RetryInterrupted(OnInterrupt::Retry, [&] { return ::read(fd, buffer, sizeof buffer); });
      if (count < 0) return FailStep(errno);
      if (count == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  }

  // Moves the whole count, resuming after interruptions and partial moves; a
  // move of nothing (end of file, full disk) fails the step.
  template <typename Step>
  bool Transfer(std::size_t count, const char* movedNothing, Step step) {
    if (fd_ < 0) return Fail(EBADF);
    std::size_t done = 0;
    while (done < count) {
      ssize_t moved = RetryInterrupted(OnInterrupt::Retry, [&] { return step(done); });
      if (moved < 0) return FailStep(errno);
      if (moved == 0) return Fail(movedNothing);
      done += static_cast<std::size_t>(moved);
    }
    position_ += static_cast<int64_t>(count);
    return true;
  }

  int fd_ = -1;
  // A disk device's sector size (0 for a file): it is read and written past
  // the cache, and its size is asked of it, as stat gives none.
  std::size_t sector_ = 0;
  bool created_ = false;  // made by Create: its Flush flushes its folder too
  std::string path_;      // as opened
  FileId opened_{};
  std::optional<HeldSignals> held_;  // from a ReadWrite open until its close
  int64_t position_ = 0;
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
};

}  // namespace

std::unique_ptr<FileServices> MakePosixFileServices() { return std::make_unique<PosixFileServices>(); }

}  // namespace qor
