#pragma once
// The program's arguments: which driver file, and whether to run the
// full-screen program or read or change the settings from a script.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver_name.h"

namespace qor {

enum class CommandAction { FullScreen, Show, Get, Change, List, Help, Version, Usage };

struct CommandLine {
  CommandAction action = CommandAction::FullScreen;
  std::vector<std::string> driverPaths;  // --file, in order; with none and no list, QOR.EXE here
  std::vector<std::string> fileLists;    // --files-from LIST ("-" is standard input)
  bool json = false;
  bool checkOnly = false;                // --check: a Change that writes nothing
  bool diff = false;                     // --diff: each change as a line on standard output
  bool quiet = false;                    // -q: no line for a run that went well
  bool terminalColours = false;          // --terminal-colours: the full-screen program in the terminal's palette
  std::vector<std::string> assignments;  // --set NAME=VALUE ...
  std::vector<std::string> applyFiles;   // --apply FILE ("-" is standard input)
  std::vector<std::string> names;        // --get NAME ...
  std::string usageError;                // why the arguments make no sense
};

// One option as --help, the manual and the shell completions describe it.
struct OptionInfo {
  std::string_view longName;   // "--file"
  std::string_view shortName;  // "-f", or empty
  std::string_view operand;    // "PATH", "NAME=VALUE...", or empty
  std::string_view description;
};
std::span<const OptionInfo> AllOptions();

// The arguments after the program's name.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The driver file a run on one file works on, or why no single file can be
// taken; `host` looks into a disk image the user named.
DriverName DriverPathFor(const CommandLine& commandLine, FileServices& host);
// The file given to --file; nothing for QOR.EXE here.
std::optional<std::string> OnlyDriverPath(const CommandLine& commandLine);

// The installed program's name (the build sets it): every message it writes
// starts with it.
constexpr std::string_view ProgramName = SETUP_PROGRAM_NAME;
// One line for standard error: "qor-setup: TEXT".
std::string ProgramMessage(std::string_view text);

std::string HelpText();
std::string VersionInformation();

// Exit codes of the command line beyond the full-screen program's.
constexpr int UsageExitCode = 2;
constexpr int WouldChangeExitCode = 3;  // --check: the file does not yet hold the settings

}  // namespace qor
