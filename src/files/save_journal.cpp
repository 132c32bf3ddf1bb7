/*
 * Turns a SaveJournal into bytes and back. The bytes are a fixed eight-byte tag, the owner's
 * identity, each file with its identity and both sizes, and each range with its file index,
 * offset, old bytes and new bytes, followed by a checksum of everything before it. Numbers are
 * eight little-endian bytes, and byte strings are a length followed by the bytes, so Writer and
 * Reader mirror each other field for field. DecodeJournal checks the tag and checksum before it
 * parses, then rejects any field out of range and any leftover bytes.
 */
#include "files/save_journal.h"

#include <algorithm>
#include <array>

namespace qor {
namespace {

constexpr std::array<uint8_t, 8> Magic = {'Q', 'O', 'R', 'J', 'R', 'N', 'L', '1'};
// Beyond any file a save writes to: a longer field is a damaged journal.
constexpr uint64_t MostBytes = uint64_t{1} << 50;
constexpr std::size_t ChecksumBytes = 8;

// FNV-1a: a torn or changed journal, not a forged one, is what it catches.
uint64_t Checksum(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

class Writer {
 public:
  void Number(uint64_t value) {
    // Lowest byte first: 258 is written as 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Bytes(std::span<const uint8_t> data) {
    Number(data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  void Identity(const FileIdentity& identity) {
    Bytes({reinterpret_cast<const uint8_t*>(identity.path.data()), identity.path.size()});
    Number(identity.volume);
    Number(identity.file);
  }
  std::vector<uint8_t> bytes;
};

// Reads fields in turn; once one runs past the end, every later one fails too.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Number(uint64_t& value) {
    // Comparing what remains, rather than at_ + 8, cannot overflow, because at_ only ever advances
    // by amounts already checked.
    if (bytes_.size() - at_ < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t{bytes_[at_ + static_cast<std::size_t>(i)]} << (8 * i);
    at_ += 8;
    return true;
  }
  bool Offset(int64_t& value) {
    uint64_t number = 0;
    if (!Number(number) || number > MostBytes) return false;
    value = static_cast<int64_t>(number);
    return true;
  }
  bool Bytes(std::vector<uint8_t>& data) {
    uint64_t count = 0;
    // The length is checked against the bytes that remain before anything is copied, so a damaged
    // length fails here instead of reading past the end.
    if (!Number(count) || count > bytes_.size() - at_) return false;
    data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
};

bool ReadIdentity(Reader& in, FileIdentity& identity) {
  std::vector<uint8_t> path;
  if (!in.Bytes(path) || !in.Number(identity.volume) || !in.Number(identity.file)) return false;
  identity.path.assign(path.begin(), path.end());
  return true;
}

bool ReadFile(Reader& in, JournalFile& file) {
  // A save only keeps a file's size or grows it, so a size before that is larger than the size
  // after means the journal is damaged.
  return ReadIdentity(in, file.identity) && in.Offset(file.sizeBefore) && in.Offset(file.sizeAfter) &&
         file.sizeBefore <= file.sizeAfter;
}

bool ReadRange(Reader& in, std::size_t files, JournalRange& range) {
  uint64_t file = 0;
  // The index must name a decoded file, so recovery can use it to index its files without a
  // further check.
  if (!in.Number(file) || file >= files || !in.Offset(range.offset)) return false;
  range.file = static_cast<uint32_t>(file);
  // Recovery compares each current byte with both the old and the new byte, so the two must be the
  // same length.
  return in.Bytes(range.oldBytes) && in.Bytes(range.newBytes) && range.oldBytes.size() == range.newBytes.size();
}

}  // namespace

bool StartsAsJournal(std::span<const uint8_t> bytes) {
  // A shorter prefix of the tag, even an empty one, still counts, because a journal cut while its
  // tag was written starts as one.
  const std::size_t compared = std::min(bytes.size(), Magic.size());
  return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), Magic.begin());
}

std::vector<uint8_t> EncodeJournal(const SaveJournal& journal) {
  Writer out;
  out.bytes.assign(Magic.begin(), Magic.end());
  out.Identity(journal.owner);
  out.Number(journal.files.size());
  for (const JournalFile& file : journal.files) {
    out.Identity(file.identity);
    out.Number(static_cast<uint64_t>(file.sizeBefore));
    out.Number(static_cast<uint64_t>(file.sizeAfter));
  }
  out.Number(journal.ranges.size());
  for (const JournalRange& range : journal.ranges) {
    out.Number(range.file);
    out.Number(static_cast<uint64_t>(range.offset));
    out.Bytes(range.oldBytes);
    out.Bytes(range.newBytes);
  }
  out.Number(Checksum(out.bytes));
  return out.bytes;
}

std::optional<SaveJournal> DecodeJournal(std::span<const uint8_t> bytes) {
  if (bytes.size() < Magic.size() + ChecksumBytes || !std::equal(Magic.begin(), Magic.end(), bytes.begin())) {
    return std::nullopt;
  }
  // The checksum covers the tag as well, just as EncodeJournal computed it over all the bytes
  // before the checksum.
  const std::span<const uint8_t> body = bytes.first(bytes.size() - ChecksumBytes);
  uint64_t checksum = 0;
  Reader tail(bytes.last(ChecksumBytes));
  if (!tail.Number(checksum) || checksum != Checksum(body)) return std::nullopt;
  Reader in(body.subspan(Magic.size()));
  SaveJournal journal;
  uint64_t count = 0;
  // Every file entry takes dozens of bytes, so a count above the body's size cannot be genuine;
  // rejecting it keeps resize from allocating a huge amount of memory.
  if (!ReadIdentity(in, journal.owner) || !in.Number(count) || count > body.size()) return std::nullopt;
  journal.files.resize(static_cast<std::size_t>(count));
  for (JournalFile& file : journal.files) {
    if (!ReadFile(in, file)) return std::nullopt;
  }
  if (!in.Number(count) || count > body.size()) return std::nullopt;
  journal.ranges.resize(static_cast<std::size_t>(count));
  for (JournalRange& range : journal.ranges) {
    if (!ReadRange(in, journal.files.size(), range)) return std::nullopt;
  }
  // Bytes left over after the last range mean this is not the journal that was encoded.
  if (!in.AtEnd()) return std::nullopt;
  return journal;
}

}  // namespace qor
