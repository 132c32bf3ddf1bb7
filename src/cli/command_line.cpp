#include "cli/command_line.h"

#include "driver/file_services.h"

namespace qor {
namespace {

// What the arguments asked for, before the combination is checked.
struct Requests {
  bool help = false, version = false, show = false, json = false, set = false;
};

bool IsOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

// Keeps the first reason: later ones often follow from it.
void Refuse(CommandLine& line, std::string why) {
  if (line.usageError.empty()) line.usageError = std::move(why);
}

// The operand of an option given as `--name VALUE`, `--name=VALUE` or, for a
// short name, `-n VALUE`; nothing when the argument is another option.
std::optional<std::string> Operand(std::span<const std::string_view> arguments, std::size_t& i,
                                   std::string_view longName, std::string_view shortName, CommandLine& line) {
  std::string_view argument = arguments[i];
  std::string prefix = std::string(longName) + "=";
  if (argument.starts_with(prefix)) return std::string(argument.substr(prefix.size()));
  if (argument != longName && (shortName.empty() || argument != shortName)) return std::nullopt;
  if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
    Refuse(line, std::string(argument) + " needs a file name");
    return std::string();
  }
  return std::string(arguments[++i]);
}

// Reads one argument at i (and its operand); false when it is not an option
// this program knows.
bool TakeArgument(std::span<const std::string_view> arguments, std::size_t& i, Requests& asked, CommandLine& line) {
  std::string_view argument = arguments[i];
  if (argument == "--help" || argument == "-h") return asked.help = true;
  if (argument == "--version") return asked.version = true;
  if (argument == "--show") return asked.show = true;
  if (argument == "--json") return asked.json = true;
  if (argument == "--set") return asked.set = true;
  if (auto path = Operand(arguments, i, "--file", "-f", line)) {
    if (line.driverPath) Refuse(line, "--file is given more than once");
    line.driverPath = *path;
    return true;
  }
  if (auto file = Operand(arguments, i, "--apply", "", line)) {
    line.applyFiles.push_back(*file);
    return true;
  }
  if (!IsOption(argument) && asked.set) {
    line.assignments.emplace_back(argument);
    return true;
  }
  return false;
}

CommandAction ActionFor(const Requests& asked, CommandLine& line) {
  if (asked.help) return CommandAction::Help;
  if (asked.version) return CommandAction::Version;
  bool changing = asked.set || !line.applyFiles.empty();
  if (asked.set && line.assignments.empty()) Refuse(line, "--set needs at least one NAME=VALUE");
  if (asked.show && changing) Refuse(line, "--show cannot be combined with --set or --apply");
  if (asked.json && !asked.show) Refuse(line, "--json goes with --show");
  if (line.driverPath && line.driverPath->empty()) Refuse(line, "--file needs a file name");
  if (!line.usageError.empty()) return CommandAction::Usage;
  if (asked.show) return CommandAction::Show;
  return changing ? CommandAction::Change : CommandAction::FullScreen;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  Requests asked;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (TakeArgument(arguments, i, asked, line)) continue;
    std::string_view argument = arguments[i];
    Refuse(line, IsOption(argument) ? "unknown option '" + std::string(argument) + "'"
                                    : "unexpected argument '" + std::string(argument) + "' (NAME=VALUE goes after --set)");
  }
  line.json = asked.json;
  line.action = ActionFor(asked, line);
  return line;
}

DriverName DriverPathFor(const CommandLine& commandLine) { return ResolveDriverName(commandLine.driverPath); }

std::string HelpText() {
  return "Usage: setup [--file PATH]\n"
         "       setup [--file PATH] --show [--json]\n"
         "       setup [--file PATH] --set NAME=VALUE... [--apply FILE]\n"
         "       setup [--file PATH] --apply FILE\n"
         "\n"
         "Reads or changes the defaults kept inside the driver file QOR.EXE.\n"
         "Without --show, --set or --apply the full-screen program runs.\n"
         "\n"
         "  -f, --file PATH   the driver file to use instead of QOR.EXE here\n"
         "      --show        print every setting as NAME = VALUE lines\n"
         "      --json        with --show: print one JSON object instead\n"
         "      --set         change the settings NAME=VALUE that follow, then save\n"
         "      --apply FILE  change the settings listed in FILE (as --show prints\n"
         "                    them; '-' reads standard input), then save\n"
         "  -h, --help        show this help and exit\n"
         "      --version     show the version and exit\n"
         "\n"
         "Every value is checked before the file is touched. Exit status: 0 done,\n"
         "1 the driver file could not be read, was refused or could not be saved,\n"
         "2 bad arguments or a bad setting (the file is left as it was).\n"
         "See setup(1) for the names and values.\n";
}

std::string VersionLine() { return "setup " SETUP_VERSION "\n"; }

}  // namespace qor
