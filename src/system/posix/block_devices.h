#pragma once
// Disk devices (a whole disk, one partition) read and written as disk
// images: what the system tells of them beyond what stat gives a file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qor {

// Whether this system's disk devices are opened as images: only where a
// device gives its size and an exclusive open keeps file systems off it.
bool BlockDevicesOpened();

// The flag that makes an open claim a device for itself alone (0 where the
// system has none): the open then fails with EBUSY while another holds it.
int ExclusiveDeviceOpen();

// The device's size in bytes (stat gives a device none); false, with errno
// set, when the device does not say.
bool DeviceSize(int fd, int64_t& size);

// Makes the device's reads and writes pass the system's cache, which moves
// whole sectors only (see past_cache_io.h); false, with errno set, where it
// cannot.
bool PassCache(int fd);

// The size of the device's sectors, the least it reads or writes past the
// cache.
std::size_t SectorSize(int fd);

// Whether the device takes no writes (a card's write-protect switch, a
// read-only loop device).
bool DeviceReadOnly(int fd);

// Why an exclusive open of the device numbered `device` found it busy: the
// mount that uses it, or else another program holding it.
std::string WhyDeviceBusy(dev_t device);

}  // namespace qor
