#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/file_services.h"

namespace qor {
namespace {

// Root may open any file for writing; a file with no write permission bit is
// still one the user marked read-only.
bool Writable(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// What an error number means for the file named before it, in plain words.
std::string Words(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file";
    case EISDIR: return "is a folder";
    case ENOTDIR: return "a part of its path is not a folder";
    case EROFS: return "is on a read-only file system";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case ETXTBSY: return "is a program that is running";
    case EIO: return "the disk reported an error";
    // An open that would have to wait for another program to let go of the
    // file (a lease, as file servers hold).
    case EWOULDBLOCK: return "is in use by another program";
    default: break;
  }
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool HeldByAnother(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

// An exclusive record lock on the bytes. Open-file-description locks belong to
// this descriptor alone; where the system lacks them, process locks serve, as
// the program holds the file through one descriptor only.
int LockRecord(int fd, int64_t offset, int64_t length) {
  auto attempt = [&](int command) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    return ::fcntl(fd, command, &region) == 0 ? 0 : errno;
  };
#ifdef F_OFD_SETLK
  int error = attempt(F_OFD_SETLK);
  if (error != EINVAL) return error;  // EINVAL: a kernel from before them
#endif
  return attempt(F_SETLK);
}

// Room on the disk for bytes inside the file, where the system can promise
// it: 0, or the error that says the disk cannot hold them.
int ReserveRoom(int fd, int64_t offset, std::size_t count) {
#if defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
  struct stat st;
  if (count == 0 || ::fstat(fd, &st) != 0 || offset + static_cast<int64_t>(count) > st.st_size) return 0;
  int error = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(count));
  // Other errors (a file system that cannot promise room) leave it to the write.
  return error == ENOSPC || error == EDQUOT ? error : 0;
#else
  (void)fd, (void)offset, (void)count;
  return 0;
#endif
}

class PosixFileServices : public FileServices {
 public:
  ~PosixFileServices() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Open(const std::string& path, OpenMode mode) override {
    if (fd_ >= 0) return Fail(EBUSY);
    // O_NONBLOCK keeps a FIFO or device from hanging the open; it is refused below.
    int access = mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    struct stat st;
    const char* why = ::fstat(fd, &st) != 0                          ? nullptr
                      : S_ISDIR(st.st_mode)                          ? "is a folder"
                      : !S_ISREG(st.st_mode)                         ? "is not a regular file"
                      : mode != OpenMode::Read && !Writable(path, st) ? "permission denied"
                                                                      : "";
    if (!why || *why) {
      int error = errno;
      ::close(fd);
      return why ? Fail(why) : Fail(error);
    }
    fd_ = fd;
    position_ = 0;
    return true;
  }

  bool Size(int64_t& size) override {
    struct stat st;
    if (fd_ < 0) return Fail(EBADF);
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
      return ::pread(fd_, data + done, count - done, static_cast<off_t>(position_ + done));
    });
  }

  bool Write(const uint8_t* data, std::size_t count) override {
    if (fd_ < 0) return Fail(EBADF);
    if (int error = ReserveRoom(fd_, position_, count)) return Fail(error);
    return Transfer(count, "the disk took no more bytes", [&](std::size_t done) {
      return ::pwrite(fd_, data + done, count - done, static_cast<off_t>(position_ + done));
    });
  }

  bool Lock(int64_t offset, int64_t length) override {
    if (fd_ < 0) return Fail(EBADF);
    int error = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? LockRecord(fd_, offset, length) : errno;
    if (error == 0) return true;
    return HeldByAnother(error) ? Fail(LockedByAnotherProgram) : Fail(error);
  }

  bool Flush() override {
    if (fd_ < 0) return Fail(EBADF);
    return ::fsync(fd_) == 0 || Fail(errno);
  }

  std::string LastError() const override { return lastError_; }

  bool Close() override {
    if (fd_ < 0) return Fail(EBADF);
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || Fail(errno);
  }

 private:
  bool Fail(int error) { return Fail(Words(error)); }
  bool Fail(std::string why) {
    lastError_ = std::move(why);
    return false;
  }

  // Moves the whole count, resuming after interruptions and partial moves; a
  // move of nothing (end of file, full disk) fails the step.
  template <typename Step>
  bool Transfer(std::size_t count, const char* movedNothing, Step step) {
    if (fd_ < 0) return Fail(EBADF);
    std::size_t done = 0;
    while (done < count) {
      ssize_t moved = step(done);
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0) return Fail(errno);
      if (moved == 0) return Fail(movedNothing);
      done += static_cast<std::size_t>(moved);
    }
    position_ += static_cast<int64_t>(count);
    return true;
  }

  int fd_ = -1;
  int64_t position_ = 0;
  std::string lastError_;
};

}  // namespace

std::unique_ptr<FileServices> MakePosixFileServices() { return std::make_unique<PosixFileServices>(); }

std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) {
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

}  // namespace qor
