/*
 * Turns the program's arguments into a CommandLine and builds its help and version text.
 * ParseCommandLine hands each argument to TakeArgument, which sets flags in a Requests and adds
 * operands to the CommandLine's vectors. ActionFor then picks one CommandAction, after
 * RefuseBadCombinations has checked how the flags fit together. Every refusal goes through Refuse,
 * so usageError holds only the first reason found. The Options table feeds AllOptions and
 * HelpText, but TakeArgument compares option names on its own, so an option added to one must be
 * added to the other too.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <array>

#include "files/file_services.h"
#include "text/quoted.h"

namespace qor {
namespace {

// The order here is the order of the lines in --help, and the count 15 must match the number of
// entries.
constexpr std::array<OptionInfo, 15> Options = {{
    {"--file", "-f", "PATH", "the driver file, or IMAGE::PATH in a disk image"},
    {"--files-from", "", "LIST", "the driver files in LIST, one a line ('-': stdin)"},
    {"--show", "", "", "print every setting as NAME = VALUE lines"},
    {"--json", "", "", "print JSON: an object, or a line for each file"},
    {"--get", "", "NAME...", "print the named settings' values, one a line"},
    {"--apply", "", "FILE", "change the settings in FILE ('-': standard input)"},
    {"--set", "", "NAME=VALUE...", "change the settings that follow, then save"},
    {"--check", "", "", "with --apply or --set: check all, save nothing"},
    {"--diff", "", "", "print each change as NAME: OLD -> NEW"},
    {"--quiet", "-q", "", "print nothing but results and errors"},
    {"--terminal-colours", "", "", "show the screens in the terminal's own colours"},
    {"--list", "", "", "with --file IMAGE: list the QOR.EXE files in it"},
    {"--help", "-h", "", "show this help and exit"},
    {"--version", "", "", "show the version and exit"},
    {"--", "", "", "end of the options; NAME=VALUE or NAME follow"},
}};

// What the arguments asked for, before the combination is checked.
struct Requests {
  // set and get also decide where an argument that is not an option goes: to assignments or to
  // names.
  bool help = false, version = false, show = false, json = false, set = false, get = false, check = false;
  bool diff = false, quiet = false, terminalColours = false, list = false;
  bool optionsEnded = false;  // after "--"
};

// A lone "-" is one character long, so it is not an option and stays an operand meaning standard
// input; an empty argument is not an option either.
bool IsOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

// Keeps the first reason: later ones often follow from it.
void Refuse(CommandLine& line, std::string why) {
  if (line.usageError.empty()) line.usageError = std::move(why);
}

// The operand of an option given as `--name VALUE`, `--name=VALUE` or, for a
// short name, `-n VALUE`; nothing when the argument is not that option. An
// option in the operand's place means the operand is missing ("-" alone is
// standard input, an operand).
std::optional<std::string> Operand(std::span<const std::string_view> arguments, std::size_t& i,
                                   std::string_view longName, std::string_view shortName, CommandLine& line) {
  // Only the argument at i is examined; i moves on only when the operand is the next argument.
  std::string_view argument = arguments[i];
  std::string prefix = std::string(longName) + "=";
  // The "=" form is tried first. For example, "--file=a.exe" yields "a.exe", while "--file=" is
  // refused but still returns an empty string.
  if (argument.starts_with(prefix)) {
    if (argument.size() == prefix.size()) Refuse(line, std::string(longName) + " needs a file name");
    return std::string(argument.substr(prefix.size()));
  }
  // Returning nothing here lets TakeArgument go on to test the next option name.
  if (argument != longName && (shortName.empty() || argument != shortName)) return std::nullopt;
  // A missing operand returns an empty string rather than nothing, so the caller still counts the
  // option as known and no second "unknown option" reason is added. Note that the message says
  // "file name" for every option read this way.
  if (i + 1 >= arguments.size() || arguments[i + 1].empty() || IsOption(arguments[i + 1])) {
    Refuse(line, std::string(argument) + " needs a file name");
    return std::string();
  }
  // Moving i past the operand makes ParseCommandLine's loop skip it.
  return std::string(arguments[++i]);
}

// An argument that is not an option: a NAME=VALUE after --set, a NAME after --get.
bool TakeOperand(std::string_view argument, const Requests& asked, CommandLine& line) {
  // When both --set and --get were given, operands go to assignments; RefuseBadCombinations later
  // refuses the pair anyway.
  if (asked.set) {
    line.assignments.emplace_back(argument);
  } else if (asked.get) {
    line.names.emplace_back(argument);
  } else {
    return false;
  }
  return true;
}

// Reads one argument at i (and its operand); false when it is not an option
// this program knows.
bool TakeArgument(std::span<const std::string_view> arguments, std::size_t& i, Requests& asked, CommandLine& line) {
  std::string_view argument = arguments[i];
  // Windows programs answer /? with their help.
  if (argument == "/?" && !asked.optionsEnded) return asked.help = true;
  // After "--", even "--help" or "-x" is taken as a NAME=VALUE or a NAME.
  if (asked.optionsEnded || !IsOption(argument)) return TakeOperand(argument, asked, line);
  // Each of these lines sets its flag and returns true, the value of the assignment.
  if (argument == "--") return asked.optionsEnded = true;
  if (argument == "--help" || argument == "-h") return asked.help = true;
  if (argument == "--diff") return asked.diff = true;
  if (argument == "--quiet" || argument == "-q") return asked.quiet = true;
  if (argument == "--version") return asked.version = true;
  if (argument == "--terminal-colours") return asked.terminalColours = true;
  if (argument == "--show") return asked.show = true;
  if (argument == "--json") return asked.json = true;
  if (argument == "--check") return asked.check = true;
  if (argument == "--set") return asked.set = true;
  if (argument == "--get") return asked.get = true;
  if (argument == "--list") return asked.list = true;
  // Operand may advance i past the path, so i must be read again after these calls.
  if (auto path = Operand(arguments, i, "--file", "-f", line)) {
    line.driverPaths.push_back(*path);
    return true;
  }
  if (auto list = Operand(arguments, i, "--files-from", "", line)) {
    line.fileLists.push_back(*list);
    return true;
  }
  if (auto file = Operand(arguments, i, "--apply", "", line)) {
    line.applyFiles.push_back(*file);
    return true;
  }
  return false;
}

// Standard input is one stream: a list that reads it leaves nothing for
// another reader. (A settings file given twice as "-" is a settings error.)
void RefuseStandardInputTwice(CommandLine& line) {
  // Counts the literal "-" entries: a single list from standard input is allowed, but not together
  // with a settings file from standard input.
  const auto lists = std::count(line.fileLists.begin(), line.fileLists.end(), "-");
  const auto settings = std::count(line.applyFiles.begin(), line.applyFiles.end(), "-");
  if (lists > 1 || (lists == 1 && settings > 0)) {
    Refuse(line, "standard input ('-') is given more than once; it can be read only once");
  }
}

void RefuseBadCombinations(const Requests& asked, CommandLine& line) {
  // A Change run is asked for either by --set or by at least one --apply.
  bool changing = asked.set || !line.applyFiles.empty();
  bool severalFiles = line.driverPaths.size() > 1 || !line.fileLists.empty();
  // A single --file with nothing else is fine; a second --file, or any list, is allowed only for a
  // Change run.
  if (severalFiles && !changing) Refuse(line, "more than one --file, or --files-from, goes with --apply or --set");
  RefuseStandardInputTwice(line);
  if (asked.set && asked.get) Refuse(line, "--get cannot be combined with --set");
  if (asked.set && line.assignments.empty()) Refuse(line, "--set needs at least one NAME=VALUE");
  if (asked.get && line.names.empty()) Refuse(line, "--get needs at least one NAME");
  if (asked.show && (changing || asked.get)) Refuse(line, "--show cannot be combined with --set, --apply or --get");
  if (asked.get && changing) Refuse(line, "--get cannot be combined with --set or --apply");
  // --json alone, with no action to print for, is refused.
  if (asked.json && !asked.show && !asked.get && !changing) {
    Refuse(line, "--json goes with --show, --get, --apply or --set");
  }
  if (asked.check && !changing) Refuse(line, "--check goes with --apply or --set");
  if (asked.diff && !changing) Refuse(line, "--diff goes with --apply or --set");
  if (asked.quiet && !changing && !asked.show && !asked.get) {
    Refuse(line, "--quiet goes with --show, --get, --apply or --set");
  }
  if (asked.terminalColours && (changing || asked.show || asked.get)) {
    Refuse(line, "--terminal-colours goes only with the full-screen program");
  }
  if (asked.list && (asked.show || asked.get || changing)) {
    Refuse(line, "--list cannot be combined with --show, --get, --set or --apply");
  }
  // front() is reached only when driverPaths holds exactly one path, because the size test comes
  // first.
  if (asked.list && (line.driverPaths.size() != 1 || !line.fileLists.empty() ||
                     line.driverPaths.front().find(ImagePathSeparator) != std::string::npos)) {
    Refuse(line, "--list needs --file IMAGE, a disk image without ::PATH");
  }
}

// A bad argument wins over --help and --version: a script that mistyped an
// option must learn so, not get the help and exit 0.
CommandAction ActionFor(const Requests& asked, CommandLine& line) {
  // Parse errors are checked before --help and --version, but combinations are checked after them,
  // so "--help --check" still shows the help.
  if (!line.usageError.empty()) return CommandAction::Usage;
  if (asked.help) return CommandAction::Help;
  if (asked.version) return CommandAction::Version;
  RefuseBadCombinations(asked, line);
  if (!line.usageError.empty()) return CommandAction::Usage;
  // Once the combination is valid, at most one of list, show, get and change can hold; with none
  // of them, the full-screen program runs.
  if (asked.list) return CommandAction::List;
  if (asked.show) return CommandAction::Show;
  if (asked.get) return CommandAction::Get;
  return (asked.set || !line.applyFiles.empty()) ? CommandAction::Change : CommandAction::FullScreen;
}

std::string OptionColumn(const OptionInfo& option) {
  // Four spaces take the place of "-f, " so that every long name starts in the same column.
  std::string column = option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
  column += option.longName;
  if (!option.operand.empty()) column += " " + std::string(option.operand);
  return column;
}

}  // namespace

std::span<const OptionInfo> AllOptions() { return Options; }

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  Requests asked;
  // TakeArgument may advance i past an operand it consumed.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (TakeArgument(arguments, i, asked, line)) continue;
    std::string_view argument = arguments[i];
    // After "--" every unknown argument is called unexpected, even one that starts with '-'.
    Refuse(line, IsOption(argument) && !asked.optionsEnded
                     ? "unknown option " + Quoted(argument)
                     : "unexpected argument " + Quoted(argument) + " (NAME=VALUE goes after --set)");
  }
  line.json = asked.json;
  line.checkOnly = asked.check;
  line.diff = asked.diff;
  line.quiet = asked.quiet;
  line.terminalColours = asked.terminalColours;
  // This runs last because ActionFor may add a usageError of its own.
  line.action = ActionFor(asked, line);
  return line;
}

std::optional<std::string> OnlyDriverPath(const CommandLine& commandLine) {
  if (commandLine.driverPaths.empty()) return std::nullopt;
  // Only the first --file is returned; a run with several files gets them through the driver list
  // instead.
  return commandLine.driverPaths.front();
}

DriverName DriverPathFor(const CommandLine& commandLine, FileServices& host) {
  return ResolveDriverName(OnlyDriverPath(commandLine), host);
}

std::string ProgramMessage(std::string_view text) { return std::string(ProgramName) + ": " + std::string(text) + "\n"; }

namespace {

// One line for each way of calling the program, under its installed name.
std::string UsageLines() {
  // A form too long for one line goes on under its options after its line break.
  constexpr std::string_view Forms[] = {
      "[--file PATH] [--terminal-colours]", "[--file PATH] --show [--json]", "[--file PATH] --get NAME... [--json]",
      "[--file PATH]... [--files-from LIST] [--check] [--diff]\n[--json] [-q] [--apply FILE]... [--set NAME=VALUE...]",
      "--file IMAGE --list"};
  // Continuation lines start under the first option: the width of "Usage: ", the name, and one
  // space. For example, a 9-character name gives 17 spaces.
  const std::string optionsColumn(std::string_view("Usage: ").size() + ProgramName.size() + 1, ' ');
  std::string text;
  for (std::string_view form : Forms) {
    // Later forms get seven spaces in place of "Usage: ", so the program names line up.
    std::string line = std::string(text.empty() ? "Usage: " : "       ") + std::string(ProgramName) + " ";
    // A '\n' inside a form becomes a line break followed by the indentation from optionsColumn.
    for (char c : form) line += c == '\n' ? "\n" + optionsColumn : std::string(1, c);
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string HelpText() {
  std::string text = UsageLines() +
                     "\n"
                     "Reads or changes the defaults kept inside the driver file QOR.EXE.\n"
                     "Without --show, --get, --set or --apply the full-screen program runs.\n"
                     "\n";
  constexpr std::size_t DescriptionColumn = 28;
  for (const OptionInfo& option : Options) {
    std::string line = "  " + OptionColumn(option);
    // This pads each option column to column 28. For example, "  --terminal-colours" (20
    // characters) gets 8 spaces; a column of 26 characters or more instead gets two spaces.
    line.resize(std::max(line.size() + 2, DescriptionColumn), ' ');
    text += line + std::string(option.description) + "\n";
  }
  return text +
         "\n"
         "--apply files are read in the order given, then --set; a later value wins.\n"
         "A file holds NAME = VALUE lines, or a JSON object as --show --json prints.\n"
         "Every value is checked before the file is written. Exit status:\n"
         "  0  done; with --check, the file already holds the settings\n"
         "  1  the driver file could not be read, was refused or could not be saved\n"
         "  2  bad arguments or a bad setting (the file is left as it was)\n"
         "  3  with --check, the file would be changed (and can be saved)\n"
         "With several driver files, each is changed on its own, and the status is\n"
         "the most serious of theirs: 2, then 1, then 3, then 0.\n"
         "See " SETUP_MANUAL " for the names and values.\n";
}

std::string VersionInformation() {
  // SETUP_VERSION has to expand to a string literal, because it is joined to the literals next to
  // it.
  return std::string(ProgramName) + " " SETUP_VERSION
                                    "\n"
                                    "Edits the settings kept in QOr 1.10 driver files (QOR.EXE).\n"
                                    "License: MIT. There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace qor
