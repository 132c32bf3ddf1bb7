#pragma once
// A file held in memory, behind the same file layer the program uses,
// recording every read, write and lock it serves.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/file_services.h"

namespace qor::testing {

// `zeroPrefix` bytes that read as zeros (a sparse start, so that sizes far
// beyond memory can be tried), then `tail`.
struct MemoryFile {
  int64_t zeroPrefix = 0;
  std::vector<uint8_t> tail;

  int64_t Size() const { return zeroPrefix + static_cast<int64_t>(tail.size()); }
  uint8_t ByteAt(int64_t offset) const;
};

// Files by path, for an image that reaches others (a parent beside it).
struct MemoryFolder {
  std::map<std::string, MemoryFile> files;
};

struct FileAccess {
  int64_t offset;
  std::size_t count;
};

class MemoryFileServices : public FileServices {
 public:
  explicit MemoryFileServices(MemoryFile& file) : file_(&file) {}
  // Opens the file of `folder` that Open names, and Another reaches the others.
  explicit MemoryFileServices(MemoryFolder& folder) : folder_(&folder) {}

  bool Open(const std::string& path, OpenMode mode) override;
  bool Size(int64_t& size) override;
  bool Seek(int64_t offset) override;
  bool Read(uint8_t* data, std::size_t count) override;
  bool Write(const uint8_t* data, std::size_t count) override;
  bool Lock(int64_t offset, int64_t length) override {
    locks.push_back({offset, static_cast<std::size_t>(length)});
    return open_;
  }
  bool HeldByAnotherProgram(int64_t, int64_t) override { return false; }
  bool LockShared() override {
    sharedLocks.push_back({0, 0});
    return open_;
  }
  // The one file has no neighbours; a folder's files have.
  std::unique_ptr<FileServices> Another() override {
    return folder_ ? std::make_unique<MemoryFileServices>(*folder_) : nullptr;
  }
  bool Flush() override { return open_; }
  bool Close() override;
  bool StillNamedBy(const std::string&) override { return true; }  // one file, never replaced
  std::string LastError() const override { return lastError_; }
  std::optional<FailureKind> LastFailureKind() const override { return lastKind_; }
  // A folder's files keep journals beside them; the one file keeps none.
  std::string JournalPath() override { return folder_ && open_ ? path_ + ".qor-journal" : ""; }
  std::optional<FileIdentity> Identity() override;
  bool Create(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Truncate(int64_t size) override;
  // The one file stands under any name asked for.
  std::vector<std::string> NamesMatching(const std::string&, const std::string& name) override { return {name}; }
  bool ReadWhole(const std::string&, std::size_t limit, std::string& bytes) override {
    if (!file_) return false;
    for (int64_t at = 0; at < file_->Size() && bytes.size() <= limit; ++at)
      bytes += static_cast<char>(file_->ByteAt(at));
    return true;
  }

  std::vector<FileAccess> reads;
  std::vector<FileAccess> writes;
  std::vector<FileAccess> locks;
  std::vector<FileAccess> sharedLocks;

 private:
  bool Fits(std::size_t count) const;

  MemoryFile* file_ = nullptr;
  MemoryFolder* folder_ = nullptr;
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
  std::string path_;
  bool open_ = false;
  bool writable_ = false;
  int64_t position_ = 0;
};

}  // namespace qor::testing
