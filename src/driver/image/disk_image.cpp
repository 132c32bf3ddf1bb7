#include "driver/image/disk_image.h"

namespace qor {
namespace {

// Until the reader exists: no file is taken for an image.
class NoImageFiles : public FileServices {
 public:
  bool Open(const std::string&, OpenMode) override { return false; }
  bool Size(int64_t&) override { return false; }
  bool Seek(int64_t) override { return false; }
  bool Read(uint8_t*, std::size_t) override { return false; }
  bool Write(const uint8_t*, std::size_t) override { return false; }
  bool Lock(int64_t, int64_t) override { return false; }
  bool Flush() override { return false; }
  bool Close() override { return false; }
  bool StillNamedBy(const std::string&) override { return false; }
  std::string LastError() const override { return "disk images are not read yet"; }
};

}  // namespace

ImageProbe ProbeImage(FileServices&, const std::string&) { return {}; }

ImageSearch SearchImage(FileServices&, const std::string&, std::string_view) {
  return {{}, {}, "disk images are not read yet"};
}

std::unique_ptr<FileServices> MakeImageFileServices(FileServices&, std::string) {
  return std::make_unique<NoImageFiles>();
}

}  // namespace qor
