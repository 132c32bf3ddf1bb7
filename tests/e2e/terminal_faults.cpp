// Loaded into setup by an end-to-end test (LD_PRELOAD): a read or a write of
// the terminal fails with EIO while the file named by
// SETUP_TEST_TERMINAL_READ_FAULT or SETUP_TEST_TERMINAL_WRITE_FAULT exists, as
// on a terminal whose device reports errors.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool Failing(const char* gateVariable, int fd) {
  const char* gate = std::getenv(gateVariable);
  return gate && ::isatty(fd) && ::access(gate, F_OK) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* data, size_t count) {
  if (Failing("SETUP_TEST_TERMINAL_READ_FAULT", fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(::syscall(SYS_read, fd, data, count));
}

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  if (Failing("SETUP_TEST_TERMINAL_WRITE_FAULT", fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(::syscall(SYS_write, fd, data, count));
}
