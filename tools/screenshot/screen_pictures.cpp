/*
 * Renders the program's screens as SVG pictures by running the real program against an in-memory
 * sample driver file, with scripted keys standing in for the keyboard. ScreenAfterKeys does each
 * run and turns the finished screen into a cell grid. ParseKeys turns words into the key list such
 * a run takes. DocumentationPictures pairs file names with pictures, and one of them sets the text
 * printed by `--show` beside the options screen. Each run builds its own sample file, so no run
 * sees another's edits.
 */
#include "screenshot/screen_pictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "cli/command_line.h"
#include "cli/settings_command.h"
#include "driver/sample_block.h"
#include "program/program.h"
#include "screen/colour_roles.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/memory_file.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

using testing::MemoryFile;
using testing::MemoryFileServices;

// Names are matched in lower case, so "Enter" and "ENTER" both give Key::Enter; single characters
// never reach this table.
constexpr std::array<std::pair<std::string_view, int>, 12> KeyNames = {{{"up", Key::Up},
                                                                        {"down", Key::Down},
                                                                        {"left", Key::Left},
                                                                        {"right", Key::Right},
                                                                        {"home", Key::Home},
                                                                        {"end", Key::End},
                                                                        {"ins", Key::Ins},
                                                                        {"del", Key::Del},
                                                                        {"enter", Key::Enter},
                                                                        {"esc", Key::Esc},
                                                                        {"space", Key::Space},
                                                                        {"backspace", Key::Backspace}}};

std::optional<int> KeyOfWord(std::string_view word) {
  // A one-character word is taken as that character's code before any name lookup, with its case
  // kept: "a" gives 97 and "A" gives 65. The unsigned cast keeps bytes above 127 from turning
  // negative.
  if (word.size() == 1) return static_cast<unsigned char>(word[0]);
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto [name, key] : KeyNames) {
    if (name == lower) return key;
  }
  return std::nullopt;
}

MemoryFile SampleDriver() {
  // Each call constructs a new MemoryFile.
  return MemoryFile{0, SampleDriverFile(SampleDriverSize, SampleDriverSize - SampleBlockFromEnd)};
}

// What `--show` prints for the sample driver file, run as the command line
// runs it. The file is named, so that no search of the current folder for
// QOR.EXE can fail it; the file read is the sample in memory whatever the name.
std::string ShowOutput() {
  MemoryFile driver = SampleDriver();
  MemoryFileServices files(driver);
  constexpr std::array<std::string_view, 3> Arguments = {"--file", DriverFileName, "--show"};
  CommandOutput output;
  // A nonzero status from the command becomes an exception that carries its error text, so a
  // picture is never drawn from failed output.
  if (RunSettingsCommand(ParseCommandLine(Arguments), files, output, {}) != 0) {
    throw std::runtime_error("--show failed on the sample driver file: " + output.err);
  }
  return output.out;
}

// `--show` beside the options screen of the same file.
std::string CommandLinePicture() {
  std::string shown = " $ qor-setup --show \n";  // each line with a blank cell either side
  std::string output = ShowOutput();
  // Splits the output at newlines and pads each line with one blank either side. For example,
  // "a\nb\n" becomes " a \n b \n". A final newline adds no empty line, because start then equals
  // the size and the loop ends.
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    shown += " " + output.substr(start, end - start) + " \n";
    start = end + 1;
  }
  constexpr int GapColumns = 2;
  // At least ScreenRows high, so the command side is never shorter than a screen.
  CellGrid command = TextGrid(shown, ColourRoles.consoleText, ScreenRows);
  CellGrid options = ScreenAfterKeys({Key::Enter});
  // Pixel offset of the options screen. With a 40-column command grid it is (40 + 2) * 9 = 378.
  int screenLeft = (command.columns + GapColumns) * CellWidth;
  int width = screenLeft + options.columns * CellWidth;
  // The picture is as tall as the taller of the two grids.
  int height = std::max(command.rows, options.rows) * CellHeight;
  return SvgDocument(width, height, "qor-setup --show beside the options screen of the same driver file",
                     SvgCells(command, 0, 0) + SvgCells(options, screenLeft, 0));
}

}  // namespace

CellGrid ScreenAfterKeys(const std::vector<int>& keys) {
  MemoryFile driver = SampleDriver();
  MemoryFileServices files(driver);
  ScriptedPlatform platform(keys);
  Screen screen(platform);
  ProgramRun run(screen, files, std::string(DriverFileName));
  try {
    RunProgram(run);
  } catch (const ScriptExhausted&) {
  }
  return GridOf(screen);
}

std::string ScreenPicture(const CellGrid& screen, std::string_view title) {
  return SvgDocument(screen.columns * CellWidth, screen.rows * CellHeight, title, SvgCells(screen, 0, 0));
}

std::optional<std::vector<int>> ParseKeys(std::string_view words) {
  std::vector<int> keys;
  constexpr std::string_view Separators = " \t\n,";
  for (std::size_t start = words.find_first_not_of(Separators); start != std::string_view::npos;
       start = words.find_first_not_of(Separators, start)) {
    // find_first_of returns npos for the last word, so min caps the end at the text's size.
    std::size_t end = std::min(words.find_first_of(Separators, start), words.size());
    std::optional<int> key = KeyOfWord(words.substr(start, end - start));
    // One unknown word fails the whole parse. Text made only of separators gives an empty list,
    // not nullopt.
    if (!key) return std::nullopt;
    keys.push_back(*key);
    // The next search skips over any run of separators, so ", ," yields no empty words.
    start = end;
  }
  return keys;
}

std::vector<NamedPicture> DocumentationPictures() {
  auto screen = [](std::string name, std::string_view title, const std::vector<int>& keys) {
    return NamedPicture{std::move(name), ScreenPicture(ScreenAfterKeys(keys), title)};
  };
  return {
      screen("main-menu.svg", "The main menu", {}),
      // Up from the first item wraps round to the last: the DSZ log, then the CDS log above it.
      screen("options-field-editor.svg", "The options screen, editing the CDS log file path",
             {Key::Enter, Key::Up, Key::Up, Key::Enter}),
      screen("colour-editor.svg", "The colour editor with its sample status screen", {Key::Down, Key::Enter}),
      screen("save-prompt.svg", "The question whether to save, after Esc in the main menu", {Key::Esc}),
      {"command-line.svg", CommandLinePicture()},
  };
}

}  // namespace qor
