#pragma once
// Reads and writes of a disk device opened past the system's cache, which
// moves whole sectors only, at offsets and from memory aligned to them. The
// cache of one device node knows nothing of writes made through another (the
// image file under a loop device, a whole disk under its partition): while
// any program keeps the node open, what it holds may be stale, and a block
// checked against it would undo the other change when written back.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qor {

// As pread and pwrite: each moves bytes at any offset and of any count, going
// through a buffer of the whole sectors (of `sector` bytes) that hold them, a
// write reading those sectors first so that the bytes beside it stay as the
// disk holds them. Each returns the count of the caller's bytes moved (fewer
// at the device's end, 0 past it), or -1 with errno set.
ssize_t ReadPastCache(int fd, uint8_t* data, std::size_t count, int64_t offset, std::size_t sector);
ssize_t WritePastCache(int fd, const uint8_t* data, std::size_t count, int64_t offset, std::size_t sector);

}  // namespace qor
