// Encodes readable screen pictures (*.screen) into the run-length coded image
// bytes the program decodes, and writes them as one C++ source file.
//
// A picture holds:
//   image NAME                 the C++ name is NAME + "Image"
//   attribute L HH             legend letter L stands for attribute 0xHH
//   attribute L none           cells marked L are not written (row ends only)
//   chars                      then 25 lines |...80 glyphs...| in UTF-8
//   attributes                 then 25 lines |...80 legend letters...|
// Lines starting with '#' are comments.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/cp437.h"

namespace {

// The fixed screen grid: every picture is parsed into, checked against and encoded as exactly 25
// rows of 80 cells.
constexpr int Rows = 25;
constexpr int Columns = 80;

// One screen cell; a default cell is a space with no attribute, so it counts as unwritten unless
// an attributes row gives it a legend letter that maps to a value.
struct Cell {
  uint8_t character = 0x20;
  std::optional<uint8_t> attribute;  // none: not written
};

// The parsed picture: its name and a Rows by Columns grid of cells, indexed as cells[row][column].
struct Picture {
  std::string name;
  std::vector<std::vector<Cell>> cells;
};

// Reports a parse or encode error as "file:line: why" (or "file: why" when line is 0 or less) and
// ends the tool with status 1.
[[noreturn]] void Fail(const std::string& file, int line, const std::string& why) {
  std::cerr << file << (line > 0 ? ":" + std::to_string(line) : std::string()) << ": " << why << "\n";
  std::exit(1);
}

// Turns UTF-8 into code points without validating, so that glyph counts are per character, not per
// byte; for example C3 A9 gives 0xE9.
std::vector<char32_t> DecodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone decides how many continuation bytes follow: below 0x80 none, below 0xE0
    // one, below 0xF0 two, else three.
    std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
    // Each continuation byte adds its low six bits; a sequence cut off by the end of the string
    // stops early, and the outer loop still ends because i moves past the size.
    for (std::size_t k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// The text between the two bars of a picture line.
std::string Framed(const std::string& file, int lineNo, const std::string& line) {
  auto first = line.find('|');
  auto last = line.rfind('|');
  if (first == std::string::npos || last == first) Fail(file, lineNo, "picture line must be framed by |");
  // For example "  |ab|  " gives "ab"; any bars between the first and the last stay in the text.
  return line.substr(first + 1, last - first - 1);
}

// The reason the last failed call of the C library gave, in plain words.
std::string LastError() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

Picture Parse(const std::string& file) {
  // Cleared first so that LastError describes this open and not an older failure.
  errno = 0;
  std::ifstream in(file);
  if (!in) Fail(file, 0, "cannot read: " + LastError());
  Picture picture;
  // Rows the picture never gives keep default cells, so fewer than 25 rows are accepted and leave
  // the rest unwritten.
  picture.cells.assign(Rows, std::vector<Cell>(Columns));
  // A letter defined twice takes its later value; a std::nullopt entry marks the cells as
  // unwritten.
  std::map<char, std::optional<uint8_t>> legend;
  std::string line;
  int lineNo = 0;
  // In the header every line must be a keyword line; once a section has begun, only lines starting
  // with "chars" or "attributes" switch sections, and every other line is a picture row.
  enum { Header, Chars, Attributes } section = Header;
  int row = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    if (section == Header || line.rfind("chars", 0) == 0 || line.rfind("attributes", 0) == 0) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "image") {
        words >> picture.name;
      } else if (word == "attribute") {
        std::string letter, value;
        words >> letter >> value;
        if (letter.size() != 1) Fail(file, lineNo, "legend letter must be one character");
        // The value is read as hexadecimal, so "1F" gives 0x1F.
        legend[letter[0]] = value == "none"
                                ? std::nullopt
                                : std::optional<uint8_t>(static_cast<uint8_t>(std::stoi(value, nullptr, 16)));
      } else if (word == "chars") {
        section = Chars;
        row = 0;
      } else if (word == "attributes") {
        section = Attributes;
        row = 0;
      } else {
        Fail(file, lineNo, "unknown line: " + line);
      }
      continue;
    }
    // The row counter starts again at 0 on each section keyword, so each section has its own limit
    // of 25.
    if (row >= Rows) Fail(file, lineNo, "more than 25 rows");
    std::string body = Framed(file, lineNo, line);
    if (section == Chars) {
      std::vector<char32_t> glyphs = DecodeUtf8(body);
      // The count is in code points, so multi-byte glyphs each take one column.
      if (glyphs.size() != Columns) Fail(file, lineNo, "row must hold 80 glyphs, has " + std::to_string(glyphs.size()));
      for (int c = 0; c < Columns; ++c) {
        auto byte = qor::UnicodeToCp437(glyphs[static_cast<std::size_t>(c)]);
        if (!byte) Fail(file, lineNo, "glyph not in code page 437 at column " + std::to_string(c + 1));
        picture.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)].character = *byte;
      }
    } else {
      // Here the count is in bytes, so each legend letter must be a single-byte character.
      if (body.size() != Columns) Fail(file, lineNo, "attribute row must hold 80 letters");
      for (int c = 0; c < Columns; ++c) {
        auto it = legend.find(body[static_cast<std::size_t>(c)]);
        if (it == legend.end())
          Fail(file, lineNo, std::string("letter not in legend: ") + body[static_cast<std::size_t>(c)]);
        picture.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)].attribute = it->second;
      }
    }
    ++row;
  }
  // lineNo now holds the number of the last line read, so the error points at the end of the file.
  if (picture.name.empty()) Fail(file, lineNo, "no image name");
  return picture;
}

// Turns the picture's rows, in order, into image bytes, holding the current attribute and the row
// ends not yet written between calls; call Row once per row, from the first, then Finish once.
class Encoder {
 public:
  std::vector<uint8_t> bytes;

  void Row(const std::vector<Cell>& row, const std::string& file, int rowNo) {
    // written becomes the length of the row's leading run of cells that have an attribute; the
    // rest of the row must be unwritten.
    int written = 0;
    while (written < Columns && row[static_cast<std::size_t>(written)].attribute) ++written;
    for (int c = written; c < Columns; ++c) {
      if (row[static_cast<std::size_t>(c)].attribute) {
        Fail(file, 0, "row " + std::to_string(rowNo) + ": unwritten cells may only end a row");
      }
    }
    // Groups neighbouring cells with the same character and attribute into one run, so 5 equal
    // cells then 3 others give two runs.
    for (int c = 0; c < written;) {
      const Cell& cell = row[static_cast<std::size_t>(c)];
      int run = 1;
      while (c + run < written && row[static_cast<std::size_t>(c + run)].character == cell.character &&
             row[static_cast<std::size_t>(c + run)].attribute == cell.attribute) {
        ++run;
      }
      // The attribute goes out before Run flushes the pending row ends, which is the order the
      // comment on SetAttribute relies on.
      SetAttribute(*cell.attribute);
      Run(cell.character, run);
      c += run;
    }
    // The row end is only counted here and written as one 24 before the next run, so a wholly
    // unwritten row adds no bytes of its own.
    ++pendingNewLines_;
  }

  // Writes the row ends still pending, one 24 per row since the last run; with only row 1 written,
  // that is 25 of them.
  void Finish() { FlushNewLines(); }

 private:
  // Attribute codes go before pending new lines, so an image whose first rows
  // are untouched opens with its colour and then skips them.
  void SetAttribute(uint8_t wanted) {
    // current_ starts at 0x00, so the first cell always emits its foreground code unless that
    // foreground is 0.
    bool foregroundDiffers = (wanted & 0x0F) != (current_ & 0x0F);
    bool blinkMustClear = (current_ & 0x80) && !(wanted & 0x80);
    if (foregroundDiffers || blinkMustClear) {  // a foreground code also clears blink
      Emit(static_cast<uint8_t>(wanted & 0x0F));
      // The update masks with 0x70 and so drops the blink bit, matching the clear; the blink check
      // below then sets it again if wanted.
      current_ = static_cast<uint8_t>((current_ & 0x70) | (wanted & 0x0F));
    }
    if ((wanted & 0x70) != (current_ & 0x70)) {
      Emit(static_cast<uint8_t>(16 + ((wanted >> 4) & 7)));
      current_ = static_cast<uint8_t>((current_ & 0x8F) | (wanted & 0x70));
    }
    // For example from 0x1E to 0x9E only this code, 27, is written; from 0x9E back to 0x1E the
    // foreground code 14 clears blink instead.
    if ((wanted & 0x80) != (current_ & 0x80)) {
      Emit(27);
      current_ ^= 0x80;
    }
  }

  // Writes count copies of character, after any pending row ends, as run codes or raw bytes,
  // whichever the rules below choose.
  void Run(uint8_t character, int count) {
    FlushNewLines();
    while (count > 0) {
      // A run code stores its length less one in a single byte, so one code covers at most 256
      // cells; 300 'x' give 26,255,'x' then 26,43,'x'.
      int chunk = count > 256 ? 256 : count;
      // Every code this encoder writes is below 28 (foreground 0 to 15, background 16 to 23, then
      // 24 to 27), so a raw character below 28 always goes inside a run code, even alone.
      if (character < 28) {
        EmitRaw({26, static_cast<uint8_t>(chunk - 1), character});
      } else if (character == 0x20 && chunk >= 2) {
        EmitRaw({25, static_cast<uint8_t>(chunk - 1)});
      } else if (chunk >= 4) {
        EmitRaw({26, static_cast<uint8_t>(chunk - 1), character});
      } else {
        for (int i = 0; i < chunk; ++i) bytes.push_back(character);
      }
      count -= chunk;
    }
  }

  void FlushNewLines() {
    for (; pendingNewLines_ > 0; --pendingNewLines_) bytes.push_back(24);
  }
  void Emit(uint8_t code) { bytes.push_back(code); }
  void EmitRaw(std::initializer_list<uint8_t> codes) { bytes.insert(bytes.end(), codes); }

  // Starts at 0x00, the attribute assumed in force before the first code.
  uint8_t current_ = 0x00;
  // Row ends counted but not yet written, flushed by Run or Finish.
  int pendingNewLines_ = 0;
};

// Writes the generated source, creating its folder first: not every build
// tool makes the folders of a custom command's outputs.
int Write(const std::string& path, const std::string& text) {
  // A bare file name has an empty parent, so no folder is made for it.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) {
    std::cerr << "encode_screen: " << folder.string() << ": cannot create folder: " << error.message() << "\n";
    return 1;
  }
  // Cleared so that LastError below describes this write's failure.
  errno = 0;
  std::ofstream file(path, std::ios::binary);
  if (file) file << text;
  // Writing and closing are done only while the stream is good, and the check below covers a
  // failed open, write or close alike.
  if (file) file.close();
  if (!file) {
    std::cerr << "encode_screen: " << path << ": cannot write: " << LastError() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* Usage =
      "Usage: encode_screen OUTPUT.cpp PICTURE.screen...\n"
      "Encodes the stored screens' pictures into the image bytes the program holds.\n";
  // All arguments are scanned for options before anything is read, so --help anywhere prints the
  // usage, and any other dash argument ends with status 2.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << Usage;
      return 0;
    }
    if (argument.starts_with("-")) {
      std::cerr << "encode_screen: unknown option '" << argument << "'\n" << Usage;
      return 2;
    }
  }
  // argv[1] is the output file and every later argument one picture; with no pictures, a source
  // file holding no images is still written.
  if (argc < 2) {
    std::cerr << Usage;
    return 2;
  }
  std::ostringstream out;
  out << "// Generated from the pictures in src/pictures; edit those, not this file.\n"
      << "#include \"pictures/screen_images.h\"\n\nnamespace qor {\nnamespace {\n";
  std::vector<std::string> names;
  // Each picture is parsed, encoded row by row from row 1, and finished before its bytes are
  // written out.
  for (int i = 2; i < argc; ++i) {
    Picture picture = Parse(argv[i]);
    Encoder encoder;
    for (int r = 0; r < Rows; ++r) encoder.Row(picture.cells[static_cast<std::size_t>(r)], argv[i], r + 1);
    encoder.Finish();
    // The bytes go out as a sized array, sixteen values per line.
    out << "const uint8_t " << picture.name << "Bytes[" << encoder.bytes.size() << "] = {";
    for (std::size_t k = 0; k < encoder.bytes.size(); ++k) {
      out << (k % 16 == 0 ? "\n    " : " ") << static_cast<int>(encoder.bytes[k]) << ",";
    }
    out << "\n};\n";
    names.push_back(picture.name);
  }
  out << "}  // namespace\n\n";
  // The spans are declared after the inner unnamed namespace closes, so only the NameImage spans
  // are visible outside it, each over its NameBytes array.
  for (const std::string& name : names) {
    out << "const std::span<const uint8_t> " << name << "Image(" << name << "Bytes);\n";
  }
  out << "\n}  // namespace qor\n";
  return Write(argv[1], out.str());
}
