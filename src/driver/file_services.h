#pragma once
// The file steps the load and the save are made of, behind a narrow interface
// so that tests can make any one of them fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qor {

enum class OpenMode {
  Read,           // --show: no write permission needed, no reader disturbed
  ReadForChange,  // the load before an edit: read only, but a file the save
                  // could not write is refused now rather than after the edit
  ReadWrite,      // the save
};

class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing regular file; never creates or truncates one.
  // ReadForChange and ReadWrite refuse a file marked read-only.
  virtual bool Open(const std::string& path, OpenMode mode) = 0;
  virtual bool Size(int64_t& size) = 0;
  virtual bool Seek(int64_t offset) = 0;
  // Each moves the whole count from the current position on, or fails.
  virtual bool Read(uint8_t* data, std::size_t count) = 0;
  virtual bool Write(const uint8_t* data, std::size_t count) = 0;
  // Exclusive locks that other programs honour, on the whole file and on the
  // bytes from offset for length, held until Close; fails when another
  // program holds a lock there.
  virtual bool Lock(int64_t offset, int64_t length) = 0;
  // Puts written bytes on the disk.
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
  // Why the last step that failed did, in plain words ("permission denied",
  // "is a folder"); empty when the system gave no reason.
  virtual std::string LastError() const = 0;
};

std::unique_ptr<FileServices> MakePosixFileServices();

// The driver file's name in a directory, matched as DOS would: the exact name
// first, otherwise the one entry that equals it ignoring case.
std::string ResolveDriverName(const std::string& directory, const std::string& name);

}  // namespace qor
