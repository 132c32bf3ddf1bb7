// Loaded into setup by an end-to-end test (LD_PRELOAD): fsync waits while the
// file named by SETUP_TEST_FSYNC_GATE exists, so that the test can look at
// the screen in the middle of a save, as with a slow disk.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  if (const char* gate = std::getenv("SETUP_TEST_FSYNC_GATE")) {
    while (::access(gate, F_OK) == 0) ::usleep(10000);
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
