#include "system/web/page_file_services.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <vector>

// The page's file table (web/setup-page.js) does the browser's part; each
// call that can fail leaves its reason in `why`.
EM_JS(double, PageFileSize, (const char* name), { return Module.fileSize(UTF8ToString(name)); });
EM_ASYNC_JS(int, PageFileRead, (const char* name, double offset, uint8_t* into, int count, char* why, int room), {
  try {
    const bytes = await Module.fileRead(UTF8ToString(name), offset, count);
    HEAPU8.set(bytes, into);
    return 1;
  } catch (error) {
    stringToUTF8(String(error.message || error), why, room);
    return 0;
  }
});
EM_JS(void, PageFileStage, (const char* name, double offset, const uint8_t* data, int count),
      { Module.fileStage(UTF8ToString(name), offset, HEAPU8.slice(data, data + count)); });
EM_ASYNC_JS(int, PageFileCommit, (const char* name, char* why, int room), {
  try {
    await Module.fileCommit(UTF8ToString(name));
    return 1;
  } catch (error) {
    stringToUTF8(String(error.message || error), why, room);
    return 0;
  }
});
EM_JS(int, PageNamesMatching, (const char* name, char* into, int room), {
  const names = Module.namesMatching(UTF8ToString(name)).join("\n");
  if (lengthBytesUTF8(names) + 1 > room) return -1;
  stringToUTF8(names, into, room);
  return names.length ? 1 : 0;
});

namespace qor {
namespace {

class PageFileServices : public FileServices {
 public:
  bool Open(const std::string& path, OpenMode) override {
    double size = PageFileSize(path.c_str());
    if (size < 0) return Fail("no such file", FailureKind::Missing);
    path_ = path;
    size_ = static_cast<int64_t>(size);
    position_ = 0;
    return true;
  }

  bool Size(int64_t& size) override {
    size = size_;
    return true;
  }

  bool Seek(int64_t offset) override {
    if (offset < 0) return Fail("invalid argument");
    position_ = offset;
    return true;
  }

  bool Read(uint8_t* data, std::size_t count) override {
    if (position_ > size_ || static_cast<int64_t>(count) > size_ - position_) return Fail("is shorter than expected");
    if (count > 0 && !PageFileRead(path_.c_str(), static_cast<double>(position_), data, static_cast<int>(count),
                                   why_.data(), static_cast<int>(why_.size())))
      return Fail(why_.data());
    position_ += static_cast<int64_t>(count);
    return true;
  }

  // A write past the end grows the file, as on a disk (a differencing
  // image adds its blocks there); the page reads the written bytes back
  // before they are committed.
  bool Write(const uint8_t* data, std::size_t count) override {
    PageFileStage(path_.c_str(), static_cast<double>(position_), data, static_cast<int>(count));
    position_ += static_cast<int64_t>(count);
    size_ = std::max(size_, position_);
    return true;
  }

  // Nothing else in the page can hold the file.
  bool Lock(int64_t, int64_t) override { return true; }
  bool HeldByAnotherProgram(int64_t, int64_t) override { return false; }
  bool LockShared() override { return true; }

  bool Flush() override {
    if (PageFileCommit(path_.c_str(), why_.data(), static_cast<int>(why_.size()))) return true;
    return Fail(why_.data());
  }

  bool Close() override { return true; }
  bool StillNamedBy(const std::string& path) override { return path == path_; }
  std::string LastError() const override { return lastError_; }
  // Only an open tells a kind by itself: the page has no locks, and a read or
  // a write the browser refuses means what the step was for.
  std::optional<FailureKind> LastFailureKind() const override { return failureKind_; }

  std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) override {
    std::string joined(4096, '\0');
    std::string wanted = directory == "." ? name : directory + "/" + name;
    if (PageNamesMatching(wanted.c_str(), joined.data(), static_cast<int>(joined.size())) <= 0) return {};
    joined.resize(joined.find('\0'));
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= joined.size();) {
      std::size_t end = joined.find('\n', start);
      if (end == std::string::npos) end = joined.size();
      names.push_back(joined.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }

  // Through services of its own, so that the file this one has open stays so.
  bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes) override {
    PageFileServices whole;
    int64_t size = 0;
    bool read = whole.Open(path, OpenMode::Read) && whole.Size(size);
    if (read) {
      bytes.resize(static_cast<std::size_t>(std::min<int64_t>(size, static_cast<int64_t>(limit) + 1)));
      read = whole.Read(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    }
    if (!read) Fail(whole.LastError(), whole.LastFailureKind());
    return read;
  }

  std::unique_ptr<FileServices> Another() override { return std::make_unique<PageFileServices>(); }

  // The page writes a file's staged bytes at once when they are committed:
  // a save is never seen half made, and needs no journal.
  std::string JournalPath() override { return ""; }
  std::optional<FileIdentity> Identity() override { return std::nullopt; }
  bool Create(const std::string&) override { return Fail("the page makes no files"); }
  bool Remove(const std::string&) override { return Fail("the page removes no files"); }
  bool Truncate(int64_t) override { return Fail("the page cuts no file short"); }

 private:
  bool Fail(const std::string& why, std::optional<FailureKind> kind = std::nullopt) {
    lastError_ = why;
    failureKind_ = kind;
    return false;
  }

  std::string path_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::string lastError_;
  std::optional<FailureKind> failureKind_;
  std::array<char, 256> why_{};
};

}  // namespace

std::unique_ptr<FileServices> MakePageFileServices() { return std::make_unique<PageFileServices>(); }

}  // namespace qor
