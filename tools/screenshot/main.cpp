// Pictures of the program's screens, drawn from the program itself on the
// sample driver file, so that they cannot drift from the code.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "screenshot/screen_pictures.h"

namespace {

// Printed after every refusal and on --help.
constexpr const char* Usage =
    "usage: screenshot --all FOLDER         write the documentation's pictures into FOLDER\n"
    "       screenshot --check FOLDER       fail when a picture in FOLDER differs from its screen\n"
    "       screenshot [--keys KEYS] FILE   the screen after KEYS on the sample driver file, as SVG\n"
    "       screenshot --help\n"
    "KEYS: key names (up down left right home end ins del enter esc space backspace)\n"
    "or single characters, separated by blanks or commas, for example \"down, enter\".\n";

// Reports a misuse with the usage and gives status 2, kept apart from the status 1 of a failed
// write or stale picture.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "screenshot: %s\n%s", why.c_str(), Usage);
  return 2;
}

// The stream is checked only after close, so a failed open, write or flush each report the path
// and return false.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// A file that cannot be opened reads as empty, so CheckAll counts a missing picture as stale.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Stops at the first picture that cannot be written and returns 1.
int WriteAll(const std::string& folder) {
  for (const auto& picture : qor::DocumentationPictures()) {
    if (!WriteFile(folder + "/" + picture.fileName, picture.svg)) return 1;
  }
  return 0;
}

// Compares every picture byte for byte before deciding, so one run names all stale files; the
// status is 1 if any differ.
int CheckAll(const std::string& folder, const char* self) {
  int stale = 0;
  for (const auto& picture : qor::DocumentationPictures()) {
    if (ReadFile(folder + "/" + picture.fileName) == picture.svg) continue;
    std::fprintf(stderr, "screenshot: %s/%s no longer shows its screen as the program draws it\n", folder.c_str(),
                 picture.fileName.c_str());
    ++stale;
  }
  // self is argv[0], so the suggested command runs the same tool again.
  if (stale) std::fprintf(stderr, "Draw them again with: %s --all %s\n", self, folder.c_str());
  return stale ? 1 : 0;
}

// Unreadable key words are a misuse with status 2; a failed write gives 1.
int WriteOne(std::string_view keyWords, const std::string& path) {
  std::optional<std::vector<int>> keys = qor::ParseKeys(keyWords);
  if (!keys) return Refuse("keys not understood: " + std::string(keyWords));
  std::string title = "The screen after the keys: " + std::string(keyWords);
  return WriteFile(path, qor::ScreenPicture(qor::ScreenAfterKeys(*keys), title)) ? 0 : 1;
}

// Chooses the mode from the exact number of arguments and the first one; anything else is refused.
int Run(const std::vector<std::string_view>& arguments, const char* self) {
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "--all") return WriteAll(std::string(arguments[1]));
  if (arguments.size() == 2 && arguments[0] == "--check") return CheckAll(std::string(arguments[1]), self);
  if (arguments.size() == 3 && arguments[0] == "--keys") return WriteOne(arguments[1], std::string(arguments[2]));
  // A single plain argument is the output file, drawn with no keys.
  if (arguments.size() == 1 && !arguments[0].starts_with("-")) return WriteOne("", std::string(arguments[0]));
  return Refuse(arguments.empty() ? "nothing to do" : "options not understood");
}

}  // namespace

int main(int argc, char** argv) {
  // Exceptions from parsing, drawing or writing become one message and status 1.
  try {
    return Run({argv + 1, argv + argc}, argv[0]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "screenshot: %s\n", failure.what());
    return 1;
  }
}
