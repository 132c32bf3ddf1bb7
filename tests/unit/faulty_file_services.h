#pragma once
// A file layer that makes one chosen step fail, passing every other step to
// the real files.
#include <memory>
#include <string>

#include "driver/file_services.h"
#include "system_files.h"

namespace qor::testing {

enum class FileStep { None, Open, Size, Seek, Read, Write, ShortWrite, Lock, Flush, Close };

class FaultyFileServices : public FileServices {
 public:
  // Fails the `occurrence`-th call (from 1) of `step`. ShortWrite writes the
  // first half of the bytes, then fails.
  FaultyFileServices(FileStep step, int occurrence = 1) : step_(step), occurrence_(occurrence) {}

  bool Open(const std::string& path, OpenMode mode) override {
    return !Fails(FileStep::Open) && real_->Open(path, mode);
  }
  bool Size(int64_t& size) override { return !Fails(FileStep::Size) && real_->Size(size); }
  bool Seek(int64_t offset) override {
    position_ = offset;
    return !Fails(FileStep::Seek) && real_->Seek(offset);
  }
  bool Read(uint8_t* data, std::size_t count) override { return !Fails(FileStep::Read) && real_->Read(data, count); }
  bool Write(const uint8_t* data, std::size_t count) override {
    if (step_ == FileStep::ShortWrite && ++calls_ == occurrence_) {
      real_->Write(data, count / 2);
      return false;
    }
    return !Fails(FileStep::Write) && real_->Write(data, count);
  }
  bool Lock(int64_t offset, int64_t length) override {
    return !Fails(FileStep::Lock) && real_->Lock(offset, length);
  }
  bool Flush() override { return !Fails(FileStep::Flush) && real_->Flush(); }
  bool Close() override {
    bool failed = Fails(FileStep::Close);
    return real_->Close() && !failed;
  }
  std::string LastError() const override { return step_ == FileStep::None ? real_->LastError() : "injected failure"; }

 private:
  bool Fails(FileStep step) { return step == step_ && ++calls_ == occurrence_; }

  FileStep step_;
  int occurrence_;
  int calls_ = 0;
  int64_t position_ = 0;
  std::unique_ptr<FileServices> real_ = MakeSystemFileServices();
};

}  // namespace qor::testing
