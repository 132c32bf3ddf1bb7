#include "cli/settings_command.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/quoted.h"
#include "cli/settings_text.h"
#include "driver/configuration.h"
#include "driver/driver_file.h"
#include "driver/error_words.h"
#include "program/program.h"

namespace qor {
namespace {

// Each step as a line for standard error, as the full-screen program leaves
// its console lines in the shell.
class MessageLines : public FileStepProgress {
 public:
  void Begin(std::string_view text) override { lines.append(text); }
  void End(StepOutcome outcome) override {
    lines.append(OutcomeWords(outcome));
    lines += '\n';
  }

  std::string lines;
};

struct SettingsRun {
  SettingsRun(FileServices& files, const CommandLine& commandLine) : driver(files, DriverPathFor(commandLine, files)) {
    driver.displayName = driver.FullName();  // the progress lines name the file used
  }

  DriverFile driver;
  MessageLines progress;
};

// Runs a load or a save; a failure leaves its lines and reason for the shell.
int RunStep(SettingsRun& run, CommandOutput& output, LoadOrSave step) {
  run.progress.lines.clear();
  FileStepResult result = step(run.driver, run.progress);
  if (result.Succeeded()) return 0;
  output.err += run.progress.lines;
  if (!result.reason.empty()) output.err += ProgramMessage(result.reason);
  return FileStepExitCode;
}

// Far beyond any real settings file (--show prints under 2 KiB): whatever
// is larger is not one, and reading it whole could exhaust memory.
constexpr std::size_t LargestSettingsFile = 1 << 20;

// Feeds the file's lines to the source; false once it runs past the limit.
bool ReadLines(std::FILE* file, SettingsSource& source, ChangeList& into) {
  std::string line;
  std::size_t total = 0;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    total += count;
    if (total > LargestSettingsFile) return false;
    for (std::string_view chunk(buffer, count); !chunk.empty();) {
      std::size_t end = chunk.find('\n');
      line.append(chunk.substr(0, end));
      if (end == std::string_view::npos) break;
      ReadSettingsLine(line, source, into);
      line.clear();
      chunk.remove_prefix(end + 1);
    }
  }
  if (!line.empty()) ReadSettingsLine(line, source, into);
  return true;
}

constexpr std::string_view StandardInput = "(standard input)";

// Reads the file a line at a time, so that memory stays bounded whatever the
// input; a file over the size limit gives that one reason in place of
// whatever its lines held.
void ReadSettingsFile(const std::string& name, ChangeList& list) {
  std::string origin = name == "-" ? std::string(StandardInput) : Escaped(name);
  // Some systems open a folder as a file and some refuse it as forbidden: it
  // is named for what it is on all.
  std::error_code ignored;
  if (name != "-" && std::filesystem::is_directory(name, ignored)) {
    AddError(list, origin + ": " + ErrorWords(EISDIR));
    return;
  }
  std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!file) {
    AddError(list, origin + ": " + ErrorWords(errno));
    return;
  }
  SettingsSource source;
  source.origin = origin;
  ChangeList fromFile;
  bool withinLimit = ReadLines(file, source, fromFile);
  int error = std::ferror(file) ? errno : 0;
  if (file != stdin) std::fclose(file);
  if (!withinLimit) {
    AddError(list, origin + ": larger than 1 MiB; not a settings file");
  } else if (error) {
    AddError(list, origin + ": " + ErrorWords(error));
  } else {
    FinishSettingsSource(source, fromFile);
    AppendChanges(list, std::move(fromFile));
  }
}

// Every change the command line asks for, in the order they apply: the
// --apply files as given, then --set; each value checked on its own.
ChangeList GatherChanges(const CommandLine& commandLine) {
  ChangeList list;
  bool standardInputRead = false;
  for (const std::string& name : commandLine.applyFiles) {
    if (name == "-" && std::exchange(standardInputRead, true)) {
      AddError(list, std::string(StandardInput) + ": given to --apply again; it can be read only once");
      continue;
    }
    ReadSettingsFile(name, list);
  }
  ParseAssignments(commandLine.assignments, list);
  return list;
}

int RefuseChanges(const ChangeList& list, CommandOutput& output) {
  for (const std::string& error : list.errors) output.err += ProgramMessage(error);
  if (list.moreErrors) output.err += ProgramMessage("... and " + std::to_string(list.moreErrors) + " more");
  output.err += ProgramMessage("nothing was changed");
  return UsageExitCode;
}

// Whether the block, as the save would write it, is the one the load read.
bool SameAsLoaded(const DriverFile& driver) { return BytesToSave(driver) == driver.loadedBytes; }

std::vector<const Setting*> NamedSettings(const CommandLine& commandLine, ChangeList& errors) {
  std::vector<const Setting*> settings;
  for (const std::string& name : commandLine.names) {
    const Setting* setting = FindSetting(name);
    if (!setting) AddError(errors, UnknownSettingError(name));
    settings.push_back(setting);
  }
  return settings;
}

// --show and --get: nothing will be saved, so the file is opened read-only.
int RunShow(const CommandLine& commandLine, SettingsRun& run, CommandOutput& output) {
  ChangeList errors;
  std::vector<const Setting*> named = NamedSettings(commandLine, errors);
  if (HasErrors(errors)) {
    for (const std::string& error : errors.errors) output.err += ProgramMessage(error);
    return UsageExitCode;
  }
  run.driver.loadMode = OpenMode::Read;
  if (int exitCode = RunStep(run, output, LoadConfiguration)) return exitCode;
  const ConfigBlock& block = run.driver.block;
  if (commandLine.action == CommandAction::Get) {
    for (const Setting* setting : named) output.out += FormatSettingValue(block, *setting) + "\n";
  } else {
    output.out = commandLine.json ? FormatSettingsJson(block) : FormatSettingsText(block);
  }
  return 0;
}

// Values are checked twice: on their own before the file is opened, then
// against what the file holds (a value the screens cannot set stands only
// where the file already has it). --check stops before the save.
int RunChange(const CommandLine& commandLine, SettingsRun& run, CommandOutput& output,
              const std::function<void()>& beforeSave) {
  ChangeList list = GatherChanges(commandLine);
  if (HasErrors(list)) return RefuseChanges(list, output);
  if (commandLine.checkOnly) run.driver.loadMode = OpenMode::Read;
  if (int exitCode = RunStep(run, output, LoadConfiguration)) return exitCode;
  ApplyChanges(list, run.driver.block);
  if (HasErrors(list)) return RefuseChanges(list, output);
  std::string file = Escaped(run.driver.FullName());
  bool unchanged = SameAsLoaded(run.driver);
  if (commandLine.checkOnly) {
    output.err += ProgramMessage("every value is valid; " + file +
                                 (unchanged ? " already holds them" : " would be changed") + "; nothing was written");
    return 0;
  }
  if (unchanged) {
    output.err += ProgramMessage(file + " already holds these settings; nothing was written");
    return 0;
  }
  beforeSave();
  int exitCode = RunStep(run, output, SaveConfiguration);
  if (exitCode == 0) output.err += run.progress.lines;
  return exitCode;
}

}  // namespace

int RunSettingsCommand(const CommandLine& commandLine, FileServices& files, CommandOutput& output,
                       const std::function<void()>& beforeSave) {
  SettingsRun run(files, commandLine);
  return commandLine.action == CommandAction::Change ? RunChange(commandLine, run, output, beforeSave)
                                                     : RunShow(commandLine, run, output);
}

}  // namespace qor
