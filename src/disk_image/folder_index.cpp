#include "disk_image/folder_index.h"

#include <algorithm>
#include <list>
#include <memory>
#include <utility>

#include "disk_image/dos_path.h"
#include "text/ascii_text.h"

namespace qor::image {
namespace {

// Folders smaller than this are taken apart faster than compared.
constexpr std::size_t LeastKeptBytes = 16 * 1024;
// The folders kept: a list names its files in a few folders at most, and
// each kept one may hold 2 MiB of entries.
constexpr std::size_t MostKept = 2;

struct KeptFolder {
  int fatBits = 0;
  FolderBytes bytes;
  std::shared_ptr<const FolderIndex> index;
};

// The folders indexed last, the newest first. Their index is a function of
// their bytes and places alone: a folder of another image or volume with the
// same bytes at the same places has the same entries.
std::list<KeptFolder>& Kept() {
  static std::list<KeptFolder> kept;
  return kept;
}

}  // namespace

FolderIndex::FolderIndex(FatVolume& volume, const FolderBytes& folder) {
  ForEachEntryRead(volume, folder, [&](const DirEntry& entry) {
    if (entry.IsDotEntry()) return true;
    shortNames_[AsciiUpperCase(entry.shortName)].push_back(entries_.size());
    if (!entry.longName.empty()) longNames_[AsciiUpperCase(entry.longName)].push_back(entries_.size());
    entries_.push_back(entry);
    return true;
  });
}

std::vector<DirEntry> FolderIndex::Named(std::string_view name) const {
  // The entries either name could be, in the folder's order; which of them
  // the name reaches is the path's rule.
  const std::string key = AsciiUpperCase(name);
  std::vector<std::size_t> places;
  for (const ByName* names : {&shortNames_, &longNames_}) {
    auto found = names->find(key);
    if (found != names->end()) places.insert(places.end(), found->second.begin(), found->second.end());
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  std::vector<DirEntry> candidates;
  for (std::size_t at : places) candidates.push_back(entries_[at]);
  return EntriesNamed(candidates, name);
}

std::shared_ptr<const FolderIndex> IndexOfFolder(FatVolume& volume, const FolderPlace& place) {
  FolderBytes bytes = ReadFolder(volume, place);
  const int fatBits = volume.Layout().fatBits;
  std::list<KeptFolder>& kept = Kept();
  auto same = std::find_if(kept.begin(), kept.end(), [&](const KeptFolder& folder) {
    return folder.fatBits == fatBits && folder.bytes == bytes;
  });
  if (same != kept.end()) {
    kept.splice(kept.begin(), kept, same);
    return same->index;
  }
  auto index = std::make_shared<const FolderIndex>(volume, bytes);
  if (bytes.bytes.size() >= LeastKeptBytes) {
    kept.push_front({fatBits, std::move(bytes), index});
    if (kept.size() > MostKept) kept.pop_back();
  }
  return index;
}

}  // namespace qor::image
