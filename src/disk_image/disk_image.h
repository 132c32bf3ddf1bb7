#pragma once
// A driver file inside a PC emulator's disk image: raw disks with an MBR
// partition table, partitionless volumes (floppies and bigger), fixed,
// dynamic and differencing VHD, qcow2 with its backing files, VDI and VMDK;
// FAT12, FAT16 and FAT32. The load and the save stay as they are for a file
// on the host: they reach the file inside through file services that map
// its offsets to the image's.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_services.h"

namespace qor {

// What a host file's content says it is. Never judged by its name.
enum class ImageKind {
  NotAnImage,     // a driver file, or anything else the load itself judges
  DiskImage,      // a format and a file system the reader handles
  RefusedFormat,  // a disk image of a format it does not handle
  Unreadable,     // its content could not be read, so nothing can be said of it
};

struct ImageProbe {
  ImageKind kind = ImageKind::NotAnImage;
  // For Unreadable, why not (the host's words); for RefusedFormat, what it
  // is and how to make a raw image of it:
  // "a VHDX image: make a raw copy with qemu-img convert -O raw hd.vhdx
  // hd-raw.img, edit that, then convert it back with ..."
  std::string reason;
};

// Opens `imagePath` through `host` for reading, looks at its content, closes it.
ImageProbe ProbeImage(FileServices& host, const std::string& imagePath);

// A file the search found.
struct FoundPath {
  std::string dosPath;   // the 8.3 path that reaches it, with its drive: "C:\\COMMTO~1\\QOR.EXE"
  std::string longPath;  // "C:\\Comm Tools\\QOR.EXE" where a part of it has a long name; empty otherwise
};

// A volume the search could not read, and why: "its boot sector is damaged (...)".
struct UnreadVolume {
  std::string drive;
  std::string reason;
};

// Every file that `name` reaches (its 8.3 name, or where none has it, a VFAT
// long name, in any case) in every folder of every FAT volume of the image
// that a DOS path names, each listed once. A volume that cannot be read is
// named and the search goes on over the others.
struct ImageSearch {
  std::vector<FoundPath> found;
  std::vector<std::string> volumesSearched;  // "C:", "D:", or "A:" for a partitionless volume
  std::vector<UnreadVolume> unreadable;
  int64_t foldersPassedOver = 0;  // too deep for a DOS path to name: not searched
  std::string problem;            // why the image could not be searched at all; empty when it was
  FailureKind problemKind = FailureKind::ImageRefused;
};

ImageSearch SearchImage(FileServices& host, const std::string& imagePath, std::string_view name);

// A moment as a FAT directory entry stores it (packed as fat_layout.h says).
struct DosTimestamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The local time now, as DOS would stamp a file it writes.
DosTimestamp DosTimeNow();

// File services over the one file inside an image.
class ImageFileServices : public FileServices {
 public:
  // Where the last Open found the file: its drive and the 8.3 names that
  // reach it, as a search lists it ("C:\COMM\QOR.EXE"); empty before.
  virtual std::string FoundPath() const = 0;
};

// File services for the one file at `innerPath` inside an image, as a DOS path
// ("C:\COMM\QOR.EXE", "\COMM\QOR.EXE", "/comm/qor.exe"). Open(imagePath, mode)
// opens the image through `host` in the same mode and finds the file anew, so
// that each open sees what another program changed meanwhile. Size, Seek and
// Read act on the inner file's bytes; Write writes only those bytes at the
// image offsets that hold them, then the file's directory entry (date, time,
// archive bit); Lock locks the whole image on the host, and
// HeldByAnotherProgram asks about the whole image; Flush, Close and
// StillNamedBy go to the host. LastError says why a step failed in plain words
// ("C:\COMM\QOR.EXE: no such file", "no drive D:", ...).
// `clock` gives the time stamped on the entry (the local time by default).
std::unique_ptr<ImageFileServices> MakeImageFileServices(FileServices& host, const std::string& innerPath,
                                                         std::function<DosTimestamp()> clock = DosTimeNow);

}  // namespace qor
