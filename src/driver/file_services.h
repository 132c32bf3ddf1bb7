#pragma once
// The file steps the load and the save are made of, behind a narrow interface
// so that tests can make any one of them fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qor {

class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing regular file for reading and writing; never creates or
  // truncates one, and refuses a file marked read-only.
  virtual bool Open(const std::string& path) = 0;
  virtual bool Size(int64_t& size) = 0;
  virtual bool Seek(int64_t offset) = 0;
  // Each moves the whole count from the current position on, or fails.
  virtual bool Read(uint8_t* data, std::size_t count) = 0;
  virtual bool Write(const uint8_t* data, std::size_t count) = 0;
  // An exclusive advisory lock, held until Close.
  virtual bool Lock() = 0;
  // Puts written bytes on the disk.
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
};

std::unique_ptr<FileServices> MakePosixFileServices();

// The driver file's name in a directory, matched as DOS would: the exact name
// first, otherwise the one entry that equals it ignoring case.
std::string ResolveDriverName(const std::string& directory, const std::string& name);

}  // namespace qor
