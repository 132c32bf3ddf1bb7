#include "support/memory_file.h"

namespace qor::testing {

uint8_t MemoryFile::ByteAt(int64_t offset) const {
  if (offset < zeroPrefix) return 0;
  return tail[static_cast<std::size_t>(offset - zeroPrefix)];
}

bool MemoryFileServices::Open(const std::string& path, OpenMode mode) {
  if (open_) return false;
  lastKind_ = std::nullopt;
  if (folder_) {
    auto named = folder_->files.find(path);
    if (named == folder_->files.end()) {
      lastError_ = "no such file";
      lastKind_ = FailureKind::Missing;
      return false;
    }
    file_ = &named->second;
  }
  path_ = path;
  open_ = true;
  writable_ = mode == OpenMode::ReadWrite;
  position_ = 0;
  return true;
}

bool MemoryFileServices::Size(int64_t& size) {
  if (!open_) return false;
  size = file_->Size();
  return true;
}

bool MemoryFileServices::Seek(int64_t offset) {
  if (!open_ || offset < 0) return false;
  position_ = offset;
  return true;
}

bool MemoryFileServices::Fits(std::size_t count) const {
  return open_ && position_ >= 0 && position_ + static_cast<int64_t>(count) <= file_->Size();
}

bool MemoryFileServices::Read(uint8_t* data, std::size_t count) {
  if (!Fits(count)) return false;
  reads.push_back({position_, count});
  for (std::size_t i = 0; i < count; ++i) data[i] = file_->ByteAt(position_ + static_cast<int64_t>(i));
  position_ += static_cast<int64_t>(count);
  return true;
}

bool MemoryFileServices::Write(const uint8_t* data, std::size_t count) {
  // Only the stored tail can take bytes; the zero prefix is never written.
  // A write past the end grows the file, as a host file grows. A file
  // opened only to read takes none, as the system's would.
  if (!open_ || !writable_ || position_ < file_->zeroPrefix) return false;
  writes.push_back({position_, count});
  const std::size_t end = static_cast<std::size_t>(position_ - file_->zeroPrefix) + count;
  if (end > file_->tail.size()) file_->tail.resize(end, 0);
  for (std::size_t i = 0; i < count; ++i) {
    file_->tail[static_cast<std::size_t>(position_ - file_->zeroPrefix) + i] = data[i];
  }
  position_ += static_cast<int64_t>(count);
  return true;
}

// A file is known by its place in memory, as a system knows it by its inode.
std::optional<FileIdentity> MemoryFileServices::Identity() {
  if (!open_) return std::nullopt;
  return FileIdentity{path_, 1, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file_))};
}

bool MemoryFileServices::Create(const std::string& path) {
  if (open_ || !folder_ || !folder_->files.emplace(path, MemoryFile{}).second) {
    lastError_ = "exists already";
    return false;
  }
  return Open(path, OpenMode::ReadWrite);
}

bool MemoryFileServices::Remove(const std::string& path) {
  if (!folder_ || folder_->files.erase(path) == 0) {
    lastError_ = "no such file";
    return false;
  }
  return true;
}

bool MemoryFileServices::Truncate(int64_t size) {
  if (!open_ || !writable_ || size < file_->zeroPrefix) return false;
  file_->tail.resize(static_cast<std::size_t>(size - file_->zeroPrefix));
  return true;
}

bool MemoryFileServices::Close() {
  if (!open_) return false;
  open_ = false;
  return true;
}

}  // namespace qor::testing
