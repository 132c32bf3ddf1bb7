#pragma once
// The files an image reaches besides its own: a parent or a backing file,
// which is only read and is locked shared while open so that no program
// changes it underneath; extents that lie beside a descriptor, opened as the
// image is and locked and flushed with it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk_image/image_bytes.h"
#include "files/file_services.h"

namespace qor::image {

struct LinkedFile {
  std::string path;  // as opened: relative paths joined to the folder of the file that names them
  ImageBytes& bytes;
};

class LinkedFiles {
 public:
  // `host` is open on `imagePath` in `mode`. The extents' writes go
  // through `batch` as the image's own do.
  LinkedFiles(FileServices& host, std::string imagePath, OpenMode mode, WriteBatch* batch = nullptr)
      : host_(host), imagePath_(std::move(imagePath)), mode_(mode), batch_(batch) {}
  ~LinkedFiles();
  LinkedFiles(const LinkedFiles&) = delete;
  LinkedFiles& operator=(const LinkedFiles&) = delete;

  const std::string& ImagePath() const { return imagePath_; }
  // The file `path` names, relative to the folder of `namedBy` (the image,
  // or a parent further down a chain) unless it is absolute; opened for
  // reading and locked shared. Refuses, naming the path, one that cannot be
  // opened or locked.
  LinkedFile OpenParent(const std::string& path, const std::string& namedBy);
  // An extent beside the image: a relative path that stays inside the
  // image's folder (no absolute path, no ".."), since the save writes there.
  LinkedFile OpenExtent(const std::string& path);
  // Exclusive locks on every extent, as the image's own; false with
  // LastError's words when another program holds one.
  bool LockExtents();
  bool FlushExtents();
  std::string LastError() const { return lastError_; }
  std::optional<FailureKind> LastFailureKind() const { return lastKind_; }

 private:
  struct Opened {
    std::string path;
    std::unique_ptr<FileServices> files;
    std::unique_ptr<ImageBytes> bytes;
    bool extent = false;
  };

  LinkedFile Open(const std::string& path, OpenMode mode, bool extent);

  FileServices& host_;
  std::string imagePath_;
  OpenMode mode_;
  WriteBatch* batch_;
  std::vector<Opened> opened_;
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
};

// `path` joined to the folder of the file `namedBy`, unless it is absolute
// ("/...", "\...", "C:\..."); either separator counts.
std::string BesideFile(const std::string& path, const std::string& namedBy);

}  // namespace qor::image
