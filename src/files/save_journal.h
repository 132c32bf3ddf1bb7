#pragma once
// The journal a save keeps while it writes: the bytes it is about to
// replace, and the files they belong to, on the disk before the first of
// them changes. A run that finds one finds a save that was cut short, and
// puts the old bytes back (see unfinished_save.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/file_services.h"

namespace qor {

// What names a journal beside the file it is kept for.
inline constexpr const char* JournalSuffix = ".qor-journal";

struct JournalFile {
  FileIdentity identity;
  int64_t sizeBefore = 0;  // the save cuts the file back to it where it grew
  int64_t sizeAfter = 0;   // as the save leaves it
};

// Bytes of one file the save writes over: the old and the new, as long as
// each other. Only bytes that lay inside the file before: what the save adds
// past its end goes when the file is cut back.
struct JournalRange {
  uint32_t file = 0;  // its index in SaveJournal::files
  int64_t offset = 0;
  std::vector<uint8_t> oldBytes;
  std::vector<uint8_t> newBytes;
};

struct SaveJournal {
  FileIdentity owner;  // the file the save was of, beside which (or for which) the journal lies
  std::vector<JournalFile> files;
  std::vector<JournalRange> ranges;
};

// Whether the bytes are a journal, or one cut short while it was written
// (none of it at all included): they begin as a journal does.
bool StartsAsJournal(std::span<const uint8_t> bytes);

std::vector<uint8_t> EncodeJournal(const SaveJournal& journal);
// Nothing when the bytes are no whole journal: cut short, or changed since
// they were written (their checksum disagrees), or of another kind.
std::optional<SaveJournal> DecodeJournal(std::span<const uint8_t> bytes);

}  // namespace qor
