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
  // Whether `path` names `file`, which OpenParent gave, by whatever name:
  // the same path, a link to it, another path through its folders.
  bool Names(const std::string& path, const LinkedFile& file) const;
  // The file `path` names, relative to the folder of `namedBy` (the image,
  // or a parent further down a chain) unless it is absolute; opened for
  // reading and locked shared. Refuses, naming the path, one that cannot be
  // opened or locked.
  LinkedFile OpenParent(const std::string& path, const std::string& namedBy);
  // An extent beside the image, opened as the image is: one whose file,
  // every link followed, lies inside the image's folder, since the save
  // writes there. Where the system has no links, a relative path that stays
  // inside it (no absolute path, no ".."). An extent that is a file already
  // opened as one, by whatever name, is that file again.
  LinkedFile OpenExtent(const std::string& path);
  // Whether `path`, relative to the image's folder, names the image itself,
  // by whatever name.
  bool NamesImage(const std::string& path);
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
  const std::string& RealFolder(const std::string& named);
  [[noreturn]] static void RefuseOutside(const std::string& named);
  Opened* ExtentNamedBy(const std::string& path);

  FileServices& host_;
  std::string imagePath_;
  OpenMode mode_;
  WriteBatch* batch_;
  std::vector<Opened> opened_;
  std::optional<std::string> realFolder_;  // the image's, once an extent asked for it
  std::string lastError_;
  std::optional<FailureKind> lastKind_;
};

// `path` joined to the folder of the file `namedBy`, unless it is absolute
// ("/...", "\...", "C:\..."); either separator counts.
std::string BesideFile(const std::string& path, const std::string& namedBy);
// Whether the real path `file` lies inside the real folder `folder`, both as
// RealPath gives them.
bool InsideFolder(const std::string& folder, const std::string& file);

}  // namespace qor::image
