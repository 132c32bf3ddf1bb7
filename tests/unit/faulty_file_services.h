#pragma once
// A file layer that makes chosen calls of one step fail, passing every other
// call to the real files.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "files/file_services.h"
#include "system_files.h"

namespace qor::testing {

enum class FileStep { None, Open, Size, Seek, Read, Write, ShortWrite, LostWrite, Lock, Flush, Close, StillNamed };

constexpr const char* InjectedFailure = "injected failure";

class FaultyFileServices : public FileServices {
 public:
  // Fails `count` calls of `step` from the `occurrence`-th on (counted from
  // 1). ShortWrite writes the first half of the bytes, then fails; LostWrite
  // writes the first half and says it wrote them all, as a disk that loses
  // bytes.
  FaultyFileServices(FileStep step, int occurrence = 1, int count = 1)
      : step_(step), first_(occurrence), last_(occurrence + count - 1) {}

  bool Open(const std::string& path, OpenMode mode) override {
    return Passes(FileStep::Open) && Real(real_->Open(path, mode));
  }
  bool OpenImage(const std::string& path, OpenMode mode) override {
    return Passes(FileStep::Open) && Real(real_->OpenImage(path, mode));
  }
  bool Size(int64_t& size) override { return Passes(FileStep::Size) && Real(real_->Size(size)); }
  bool Seek(int64_t offset) override { return Passes(FileStep::Seek) && Real(real_->Seek(offset)); }
  bool Read(uint8_t* data, std::size_t count) override {
    return Passes(FileStep::Read) && Real(real_->Read(data, count));
  }
  bool Write(const uint8_t* data, std::size_t count) override {
    if (beforeWrite) std::exchange(beforeWrite, nullptr)();
    if (step_ == FileStep::ShortWrite && !Passes(FileStep::ShortWrite)) {
      real_->Write(data, count / 2);
      return false;
    }
    if (step_ == FileStep::LostWrite && !Passes(FileStep::LostWrite)) {
      injected_ = false;
      return real_->Write(data, count / 2);
    }
    return Passes(FileStep::Write) && Real(real_->Write(data, count));
  }
  bool Lock(int64_t offset, int64_t length) override {
    return Passes(FileStep::Lock) && Real(real_->Lock(offset, length));
  }
  bool HeldByAnotherProgram(int64_t offset, int64_t length) override {
    return real_->HeldByAnotherProgram(offset, length);
  }
  bool LockShared() override { return Passes(FileStep::Lock) && Real(real_->LockShared()); }
  std::unique_ptr<FileServices> Another() override { return real_->Another(); }
  std::string JournalPath() override { return real_->JournalPath(); }
  std::optional<FileIdentity> Identity() override { return real_->Identity(); }
  bool Create(const std::string& path) override { return real_->Create(path); }
  bool Remove(const std::string& path) override { return real_->Remove(path); }
  bool Truncate(int64_t size) override { return real_->Truncate(size); }
  bool Flush() override { return Passes(FileStep::Flush) && Real(real_->Flush()); }
  bool Close() override {
    bool passes = Passes(FileStep::Close);
    return Real(real_->Close()) && passes;
  }
  // StillNamed: the path names another file, as after a rename over it.
  bool StillNamedBy(const std::string& path) override {
    return Passes(FileStep::StillNamed) && real_->StillNamedBy(path);
  }
  std::string LastError() const override { return injected_ ? InjectedFailure : real_->LastError(); }
  std::optional<FailureKind> LastFailureKind() const override {
    return injected_ ? std::nullopt : real_->LastFailureKind();
  }
  std::vector<std::string> NamesMatching(const std::string& directory, const std::string& name) override {
    return real_->NamesMatching(directory, name);
  }
  bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes) override {
    return real_->ReadWhole(path, limit, bytes);
  }

  // Runs once, before the first write: what another program does meanwhile.
  std::function<void()> beforeWrite;

 private:
  // False, noting the failure as injected, for the chosen calls of the step.
  bool Passes(FileStep step) {
    if (step != step_) return true;
    ++calls_;
    bool fails = calls_ >= first_ && calls_ <= last_;
    if (fails) injected_ = true;
    return !fails;
  }
  bool Real(bool succeeded) {
    if (!succeeded) injected_ = false;
    return succeeded;
  }

  FileStep step_;
  int first_, last_;
  int calls_ = 0;
  bool injected_ = false;
  std::unique_ptr<FileServices> real_ = MakeSystemFileServices();
};

}  // namespace qor::testing
