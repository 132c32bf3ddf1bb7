#include "disk_image/linked_files.h"

#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

bool Separator(char c) { return c == '/' || c == '\\'; }

bool Absolute(const std::string& path) {
  return (!path.empty() && Separator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

// Whether a relative path could leave its folder through "..".
bool ClimbsOut(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !Separator(path[end])) ++end;
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string BesideFile(const std::string& path, const std::string& namedBy) {
  if (Absolute(path)) return path;
  const std::size_t slash = namedBy.find_last_of("/\\");
  return slash == std::string::npos ? path : namedBy.substr(0, slash + 1) + path;
}

LinkedFiles::~LinkedFiles() {
  // The last opened first, as held signals nest.
  for (auto file = opened_.rbegin(); file != opened_.rend(); ++file) file->files->Close();
}

namespace {

// A linked file another program holds is the image held; any other failure
// to reach one leaves the image as it is, whatever became of the file.
std::optional<FailureKind> LinkedFileFailure(const FileServices& files) {
  if (files.LastFailureKind() == FailureKind::Locked) return FailureKind::Locked;
  return FailureKind::ImageRefused;
}

}  // namespace

LinkedFile LinkedFiles::Open(const std::string& path, OpenMode mode, bool extent) {
  std::unique_ptr<FileServices> files = host_.Another();
  if (!files) Refuse(path + ": cannot be opened here");
  if (!files->Open(path, mode)) Refuse(path + ": " + files->LastError(), LinkedFileFailure(*files));
  int64_t size = 0;
  if (!files->Size(size) || (!extent && !files->LockShared())) {
    const std::string why = files->LastError();
    const std::optional<FailureKind> kind = LinkedFileFailure(*files);
    files->Close();
    Refuse(path + ": " + why, kind);
  }
  opened_.push_back({path, std::move(files), nullptr, extent});
  opened_.back().bytes = std::make_unique<ImageBytes>(*opened_.back().files, size, extent ? batch_ : nullptr);
  return {path, *opened_.back().bytes};
}

LinkedFile LinkedFiles::OpenParent(const std::string& path, const std::string& namedBy) {
  return Open(BesideFile(path, namedBy), OpenMode::Read, false);
}

LinkedFile LinkedFiles::OpenExtent(const std::string& path) {
  if (path.empty() || Absolute(path) || ClimbsOut(path)) {
    Refuse("its extent " + path + " lies outside the image's folder");
  }
  return Open(BesideFile(path, imagePath_), mode_, true);
}

bool LinkedFiles::LockExtents() {
  for (Opened& file : opened_) {
    if (file.extent && !file.files->Lock(0, file.bytes->Size())) {
      lastError_ = file.path + ": " + file.files->LastError();
      lastKind_ = file.files->LastFailureKind();
      return false;
    }
  }
  return true;
}

bool LinkedFiles::FlushExtents() {
  for (Opened& file : opened_) {
    if (file.extent && !file.files->Flush()) {
      lastError_ = file.path + ": " + file.files->LastError();
      lastKind_ = file.files->LastFailureKind();
      return false;
    }
  }
  return true;
}

}  // namespace qor::image
