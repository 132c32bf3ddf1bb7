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

bool LinkedFiles::Names(const std::string& path, const LinkedFile& file) const {
  if (path == file.path) return true;
  for (const Opened& opened : opened_) {
    if (opened.bytes.get() == &file.bytes) return opened.files->StillNamedBy(path);
  }
  return false;
}

LinkedFile LinkedFiles::OpenParent(const std::string& path, const std::string& namedBy) {
  return Open(BesideFile(path, namedBy), OpenMode::Read, false);
}

bool InsideFolder(const std::string& folder, const std::string& file) {
  if (folder.empty() || file.size() <= folder.size() || file.compare(0, folder.size(), folder) != 0) return false;
  return folder.back() == '/' || file[folder.size()] == '/';
}

// Where the system follows links, the real path decides, first by the name
// (so that nothing elsewhere is even opened), then from the file opened (so
// that a link swapped in meanwhile cannot send the save elsewhere); where it
// has none, the path itself.
LinkedFile LinkedFiles::OpenExtent(const std::string& path) {
  const std::string joined = BesideFile(path, imagePath_);
  const bool followsLinks = !host_.OpenedRealPath().empty();
  if (path.empty() || (!followsLinks && (Absolute(path) || ClimbsOut(path)))) RefuseOutside(path);
  if (followsLinks) {
    const std::string real = host_.RealPath(joined);
    if (!real.empty() && !InsideFolder(RealFolder(path), real)) RefuseOutside(path);
  }
  if (Opened* again = ExtentNamedBy(joined)) return {again->path, *again->bytes};
  LinkedFile file = Open(joined, mode_, true);
  if (followsLinks) {
    const std::string real = opened_.back().files->OpenedRealPath();
    if (!InsideFolder(RealFolder(path), real)) {
      opened_.back().files->Close();
      opened_.pop_back();
      if (real.empty()) Refuse("its extent " + path + ": where it lies cannot be told");
      RefuseOutside(path);
    }
  }
  return file;
}

bool LinkedFiles::NamesImage(const std::string& path) {
  const std::string joined = BesideFile(path, imagePath_);
  return joined == imagePath_ || host_.StillNamedBy(joined);
}

const std::string& LinkedFiles::RealFolder(const std::string& named) {
  if (!realFolder_) realFolder_ = host_.RealPath(BesideFile(".", imagePath_));
  if (realFolder_->empty()) Refuse("its extent " + named + ": the image's folder cannot be found");
  return *realFolder_;
}

void LinkedFiles::RefuseOutside(const std::string& named) {
  Refuse("its extent " + named + " lies outside the image's folder");
}

// The same file by another name ("./a.vmdk", a hard link, a link) is opened
// once: a second open could neither take the save's lock beside the first
// nor be told from another program's.
LinkedFiles::Opened* LinkedFiles::ExtentNamedBy(const std::string& path) {
  for (Opened& file : opened_) {
    if (file.extent && file.files->StillNamedBy(path)) return &file;
  }
  return nullptr;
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
