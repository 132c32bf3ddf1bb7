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
    int why = ::fstat(fd, &st) != 0                                       ? errno
              : S_ISDIR(st.st_mode)                                        ? EISDIR
              : !S_ISREG(st.st_mode)                                       ? EINVAL
              : mode != OpenMode::Read && !Writable(path, st)         ? EACCES
                                                                           : 0;
    if (why != 0) {
      ::close(fd);
      return Fail(why);
    }
    fd_ = fd;
    position_ = 0;
    return true;
  }

  bool Size(int64_t& size) override {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    size = st.st_size;
    return true;
  }

  bool Seek(int64_t offset) override {
    if (fd_ < 0 || offset < 0) return false;
    position_ = offset;
    return true;
  }

  bool Read(uint8_t* data, std::size_t count) override {
    return Transfer(count, [&](std::size_t done) {
      return ::pread(fd_, data + done, count - done, static_cast<off_t>(position_ + done));
    });
  }

  bool Write(const uint8_t* data, std::size_t count) override {
    return Transfer(count, [&](std::size_t done) {
      return ::pwrite(fd_, data + done, count - done, static_cast<off_t>(position_ + done));
    });
  }

  bool Lock(int64_t, int64_t) override { return Check(fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0); }

  bool Flush() override { return Check(fd_ >= 0 && ::fsync(fd_) == 0); }

  std::string LastError() const override { return lastError_ ? std::strerror(lastError_) : ""; }

  bool Close() override {
    if (fd_ < 0) return false;
    int fd = fd_;
    fd_ = -1;
    return Check(::close(fd) == 0);
  }

 private:
  bool Fail(int why) {
    lastError_ = why;
    return false;
  }

  bool Check(bool succeeded) { return succeeded || Fail(fd_ < 0 && errno == 0 ? EBADF : errno); }

  // Moves the whole count, resuming after interruptions and partial moves; a
  // move of nothing (end of file, full disk) fails the step.
  template <typename Step>
  bool Transfer(std::size_t count, Step step) {
    if (fd_ < 0) return Fail(EBADF);
    std::size_t done = 0;
    while (done < count) {
      ssize_t moved = step(done);
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0) return Fail(errno);
      if (moved == 0) return Fail(EIO);
      done += static_cast<std::size_t>(moved);
    }
    position_ += static_cast<int64_t>(count);
    return true;
  }

  int fd_ = -1;
  int64_t position_ = 0;
  int lastError_ = 0;
};

}  // namespace

std::unique_ptr<FileServices> MakePosixFileServices() { return std::make_unique<PosixFileServices>(); }

std::string ResolveDriverName(const std::string& directory, const std::string& name) {
  std::string exact = directory + "/" + name;
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return exact;
  std::string found;
  int matches = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      ++matches;
    }
  }
  ::closedir(dir);
  // Two names that differ only in case: no way to tell which one DOS would see.
  return matches == 1 ? directory + "/" + found : exact;
}

}  // namespace qor
