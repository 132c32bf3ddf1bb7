#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/save_journal.h"
#include "system/windows/utf8_paths.h"
#include "system/windows/win32_file_services.h"

namespace qor {
namespace {

// What a system error code means for the file named before it, in the plain
// words the POSIX build uses; the system's own message for the rest.
std::string Words(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file";
    case ERROR_DIRECTORY: return "a part of its path is not a folder";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_SHARING_VIOLATION: return "is in use by another program";
    case ERROR_LOCK_VIOLATION: return LockedByAnotherProgram;
    case ERROR_WRITE_PROTECT: return "is on a read-only file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_CRC:
    case ERROR_IO_DEVICE: return "the disk reported an error";
    default: break;
  }
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", length);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  if (!message.empty() && message[0] >= L'A' && message[0] <= L'Z')
    message[0] = static_cast<wchar_t>(message[0] - L'A' + L'a');
  return message.empty() ? "system error " + std::to_string(code) : Utf8FromWide(message);
}

// What an error of an open for `mode` means for scripts.
FailureKind KindOfOpenError(DWORD code, OpenMode mode) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return FailureKind::Missing;
    case ERROR_ACCESS_DENIED: return KindOfDeniedOpen(mode);
    case ERROR_WRITE_PROTECT: return FailureKind::ReadOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FailureKind::Locked;
    default: return FailureKind::Unreadable;
  }
}

// Where the open file truly lies, every link and junction followed, with
// '/' between its parts; empty when the system cannot tell.
std::string FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);  // too small: the length asked for counts the ending null
  }
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return Utf8FromWide(path);
}

class Win32FileServices : public FileServices {
 public:
  ~Win32FileServices() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  bool Open(const std::string& path, OpenMode mode) override {
    if (file_ != INVALID_HANDLE_VALUE) return Fail(ERROR_BUSY);
    std::wstring wide = WideFromUtf8(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailOpen(GetLastError(), mode);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail("is a folder", FailureKind::Unreadable);
    if (mode != OpenMode::Read && (attributes & FILE_ATTRIBUTE_READONLY)) {
      return Fail("permission denied", FailureKind::ReadOnly);
    }
    DWORD access = GENERIC_READ | (mode == OpenMode::ReadWrite ? GENERIC_WRITE : 0);
    // Others may go on reading and writing: the save's lock keeps them off the block.
    HANDLE file = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FailOpen(GetLastError(), mode);
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return Fail("is not a regular file", FailureKind::Unreadable);
    }
    opened_ = IdOf(file);
    file_ = file;
    position_ = 0;
    return true;
  }

  bool Size(int64_t& size) override {
    LARGE_INTEGER value;
    if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &value)) return Fail(GetLastError());
    size = value.QuadPart;
    return true;
  }

  bool Seek(int64_t offset) override {
    if (file_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    if (offset < 0) return Fail("a position before the file's start");
    position_ = offset;
    return true;
  }

  bool Read(uint8_t* data, std::size_t count) override {
    return Transfer(count, "the file ended sooner than expected",
                    [&](std::size_t done, DWORD chunk, DWORD& moved, OVERLAPPED& at) {
                      return ReadFile(file_, data + done, chunk, &moved, &at);
                    });
  }

  bool Write(const uint8_t* data, std::size_t count) override {
    return Transfer(count, "the disk took no more bytes",
                    [&](std::size_t done, DWORD chunk, DWORD& moved, OVERLAPPED& at) {
                      return WriteFile(file_, data + done, chunk, &moved, &at);
                    });
  }

  // Windows has no lock on a file as a whole beside its byte ranges, and its
  // range locks are binding: other programs can neither write nor read the
  // locked bytes. So the block's bytes are locked, which any lock another
  // program holds over them (the whole file included) refuses.
  bool Lock(int64_t offset, int64_t length) override {
    if (file_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    return Range(offset, length, true) || FailLock(GetLastError());
  }

  // The whole file, as far as it could ever reach, so that no exclusive
  // lock of any of its bytes can be taken meanwhile.
  bool LockShared() override {
    if (file_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    OVERLAPPED at{};
    return LockFileEx(file_, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) || FailLock(GetLastError());
  }

  std::unique_ptr<FileServices> Another() override { return MakeWin32FileServices(); }

  // Beside the file, under the name its handle resolves to. Only files are
  // opened here, never a disk device.
  std::string JournalPath() override {
    std::optional<std::string> path = NativeFinalPath();
    return path ? *path + JournalSuffix : "";
  }

  std::optional<FileIdentity> Identity() override {
    std::optional<std::string> path = NativeFinalPath();
    std::optional<FileId> id = file_ == INVALID_HANDLE_VALUE ? std::nullopt : IdOf(file_);
    if (!path || !id) return std::nullopt;
    return FileIdentity{*path, id->volume, (uint64_t{id->indexHigh} << 32) | id->indexLow};
  }

  // Journals lie beside files, in folders that exist. NTFS keeps a new
  // file's name with its bytes: flushing the file is enough.
  bool Create(const std::string& path) override {
    if (file_ != INVALID_HANDLE_VALUE) return Fail(ERROR_BUSY);
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_EXISTS ? Fail("exists already") : Fail(error);
    }
    opened_ = IdOf(file);
    file_ = file;
    position_ = 0;
    return true;
  }

  bool Remove(const std::string& path) override {
    return DeleteFileW(WideFromUtf8(path).c_str()) || Fail(GetLastError());
  }

  bool Truncate(int64_t size) override {
    if (file_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) || Fail(GetLastError());
  }

  // A lock tried and let go at once; a handle opened for reading may take one.
  bool HeldByAnotherProgram(int64_t offset, int64_t length) override {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    if (!Range(offset, length, true)) return GetLastError() == ERROR_LOCK_VIOLATION;
    Range(offset, length, false);
    return false;
  }

  bool Flush() override { return (file_ != INVALID_HANDLE_VALUE && FlushFileBuffers(file_)) || Fail(GetLastError()); }

  bool Close() override {
    if (file_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) || Fail(GetLastError());
  }

  std::string RealPath(const std::string& path) override {
    HANDLE file = OpenForNoAccess(path);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string real = FinalPath(file);
    CloseHandle(file);
    return real;
  }

  std::string OpenedRealPath() override { return file_ == INVALID_HANDLE_VALUE ? std::string() : FinalPath(file_); }

  bool StillNamedBy(const std::string& path) override {
    HANDLE file = OpenForNoAccess(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::optional<FileId> now = IdOf(file);
    CloseHandle(file);
    return now && now == opened_;
  }

  std::string LastError() const override { return lastError_; }
  std::optional<FailureKind> LastFailureKind() const override { return lastKind_; }

  bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes) override {
    std::wstring wide = WideFromUtf8(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail("is a folder");
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail(GetLastError());
    char buffer[4096];
    DWORD count = 0;
    bool read = true;
    while (bytes.size() <= limit) {
      if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
        // A pipe whose writer has gone has ended, as a file does.
        read = GetLastError() == ERROR_BROKEN_PIPE || Fail(GetLastError());
        break;
      }
      if (count == 0) break;
      bytes.append(buffer, count);
    }
    CloseHandle(file);
    return read;
  }

  // Windows matches names ignoring case by itself, but a folder may still hold
  // names that differ only in case (one shared with a POSIX system, or marked
  // case-sensitive): the entries are compared as the POSIX build does.
  std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) override {
    std::string folder = directory.empty() ? "." : directory;
    if (folder.back() != '/' && folder.back() != '\\') folder += "\\";
    std::wstring wanted = WideFromUtf8(name);
    std::vector<std::string> matches;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(WideFromUtf8(folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return matches;
    do {
      if (wanted == entry.cFileName) {
        FindClose(search);
        return {name};
      }
      if (CompareStringOrdinal(entry.cFileName, -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
        matches.push_back(Utf8FromWide(entry.cFileName));
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return matches;
  }

 private:
  // Opened for no access at all, a file's identity and place (a folder's
  // too) can be read whatever others hold it for.
  static HANDLE OpenForNoAccess(const std::string& path) {
    return CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }

  // The open file's full path as Windows names it ("C:\\..."), or nothing
  // where the system does not tell.
  std::optional<std::string> NativeFinalPath() const {
    if (file_ == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string path = FinalPath(file_);
    if (path.empty()) return std::nullopt;
    // "//?/C:/..." names a drive's file as "C:/..." does.
    if (path.starts_with("//?/") && path.size() > 5 && path[5] == ':') path.erase(0, 4);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  // The volume and the index on it: what names one file, whatever its path.
  struct FileId {
    DWORD volume;
    DWORD indexHigh, indexLow;
    bool operator==(const FileId&) const = default;
  };

  static std::optional<FileId> IdOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  }

  bool Fail(DWORD error) { return Fail(Words(error)); }
  bool FailOpen(DWORD error, OpenMode mode) { return Fail(Words(error), KindOfOpenError(error, mode)); }
  bool FailLock(DWORD error) {
    return Fail(Words(error), error == ERROR_LOCK_VIOLATION ? std::optional(FailureKind::Locked) : std::nullopt);
  }
  bool Fail(std::string why, std::optional<FailureKind> kind = std::nullopt) {
    lastError_ = std::move(why);
    lastKind_ = kind;
    return false;
  }

  // An exclusive lock on the bytes, taken without waiting, or let go.
  bool Range(int64_t offset, int64_t length, bool lock) {
    OVERLAPPED at = At(offset);
    ULARGE_INTEGER size;
    size.QuadPart = static_cast<uint64_t>(length);
    return lock ? LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, size.LowPart, size.HighPart,
                             &at)
                : UnlockFileEx(file_, 0, size.LowPart, size.HighPart, &at);
  }

  static OVERLAPPED At(int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
  }

  // Moves the whole count at the position, resuming after partial moves; a
  // move of nothing (end of file, full disk) fails the step.
  template <typename Step>
  bool Transfer(std::size_t count, const char* movedNothing, Step step) {
    if (file_ == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
    std::size_t done = 0;
    while (done < count) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 20));
      OVERLAPPED at = At(position_ + static_cast<int64_t>(done));
      DWORD moved = 0;
      if (!step(done, chunk, moved, at)) return Fail(GetLastError());
      if (moved == 0) return Fail(movedNothing);
      done += moved;
    }
    position_ += static_cast<int64_t>(count);
    return true;
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::optional<FileId> opened_;
  int64_t position_ = 0;
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
};

}  // namespace

std::unique_ptr<FileServices> MakeWin32FileServices() { return std::make_unique<Win32FileServices>(); }

}  // namespace qor
