/*
 * Parses a VMDK descriptor line by line: blank and # lines are skipped, lines starting with an
 * access word become extents through the Words reader, and every other line must be a key = value
 * setting, of which only createType and the parent keys are kept. Any other line refuses the whole
 * descriptor, naming its line number.
 */
#include "disk_image/vmdk_descriptor.h"

#include <algorithm>
#include <cctype>

#include "disk_image/image_fault.h"
#include "disk_image/vmdk_layout.h"

namespace qor::image {
namespace {

// 2^33 sectors, 4 TiB at 512 bytes a sector: the most an extent's size or offset may be.
constexpr int64_t MostSectors = int64_t{1} << 33;

std::string_view Trimmed(std::string_view text) {
  // Only space, tab and CR are trimmed, so CRLF lines read like LF ones.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Reads a line's words one at a time, a quoted one as one word.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  bool Done() { return Skip(), rest_.empty(); }
  // Skip runs first through the comma operator, so leading blanks never hide the end of the line
  // or a quote.
  bool AtQuote() { return Skip(), !rest_.empty() && rest_.front() == '"'; }
  // The next word, unquoted; false at the end of the line or at a quote
  // that is never closed.
  bool Next(std::string& word) {
    Skip();
    if (rest_.empty()) return false;
    std::size_t end = 0;
    if (rest_.front() == '"') {
      // A quoted word ends at the next quote with no blank needed after it: "a b"c gives a b, then
      // c.
      end = rest_.find('"', 1);
      if (end == std::string_view::npos) return false;
      word = rest_.substr(1, end - 1);
      ++end;
    } else {
      end = std::min(rest_.find_first_of(" \t"), rest_.size());
      word = rest_.substr(0, end);
    }
    rest_.remove_prefix(end);
    return true;
  }
  bool NextNumber(int64_t& number) {
    std::string word;
    // At most 12 digits keeps std::stoll from overflowing, since 999,999,999,999 fits in int64_t;
    // the 2^33 cap is checked after.
    if (!Next(word) || word.empty() || word.size() > 12) return false;
    if (!std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    number = std::stoll(word);
    return number <= MostSectors;
  }

 private:
  void Skip() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

bool IsExtentLine(std::string_view line) {
  for (std::string_view access : {"RW", "RDONLY", "NOACCESS"}) {
    // The access word must be followed by a blank, so a line such as RWx = 1 stays a setting.
    const bool followedByBlank =
        line.size() > access.size() && (line[access.size()] == ' ' || line[access.size()] == '\t');
    if (line.starts_with(access) && followedByBlank) return true;
  }
  return false;
}

bool ParseExtent(std::string_view line, VmdkExtentLine& extent) {
  Words words(line);
  // The order is access, size in sectors, type, then a quoted file and an optional sector offset;
  // a line that ends after the type is kept only for ZERO.
  if (!words.Next(extent.access) || !words.NextNumber(extent.sectors) || !words.Next(extent.type)) return false;
  if (words.Done()) return extent.type == "ZERO";
  if (!words.AtQuote() || !words.Next(extent.file) || extent.file.empty()) return false;
  if (!words.Done() && !words.NextNumber(extent.offset)) return false;
  return words.Done();
}

std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

void TakeKey(std::string_view key, std::string_view value, VmdkDescriptor& descriptor) {
  if (key == "createType") descriptor.createType = Unquoted(value);
  // The parentCID is compared lowercased, so FFFFFFFF also counts as no parent; once set,
  // hasParent stays set whatever later lines say.
  if (key == "parentCID" && Lower(Unquoted(value)) != vmdk::NoParent) descriptor.hasParent = true;
  if (key == "parentFileNameHint" && !Unquoted(value).empty()) descriptor.hasParent = true;
}

}  // namespace

VmdkDescriptor ParseVmdkDescriptor(std::string_view text) {
  VmdkDescriptor descriptor;
  // Every line is counted, blank and comment ones too, so a refusal names the line as it stands in
  // the text.
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "its VMDK descriptor's line " + std::to_string(number);
    if (IsExtentLine(line)) {
      VmdkExtentLine extent;
      if (!ParseExtent(line, extent)) Refuse(where + " is not an extent it can read");
      // Checked before the push, so at most MostVmdkExtents extents are kept and one more refuses.
      if (descriptor.extents.size() == MostVmdkExtents) Refuse("its VMDK descriptor names too many extents");
      descriptor.extents.push_back(std::move(extent));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) Refuse(where + " is neither a setting nor an extent");
    // Keys other than the three TakeKey knows are accepted and ignored.
    TakeKey(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), descriptor);
  }
  return descriptor;
}

}  // namespace qor::image
