#include "cli/settings_command.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "driver/configuration.h"
#include "driver/driver_file.h"
#include "driver/error_words.h"
#include "settings/settings_text.h"
#include "text/quoted.h"

namespace qor {
namespace {

// The progress lines of a step, kept for the one the command line prints: the
// save's, when it went well.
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
  SettingsRun(FileServices& files, const CommandLine& commandLine)
      : driver(files, DriverPathFor(commandLine, files)), host(files), quiet(commandLine.quiet) {
    driver.displayName = driver.FullName();  // the progress lines name the file used
  }

  // A line for standard error that only says how a run went well.
  void Say(CommandOutput& output, const std::string& text) const {
    if (!quiet) output.err += ProgramMessage(text);
  }

  DriverFile driver;
  FileServices& host;  // where the settings files are read
  MessageLines progress;
  bool quiet;
};

// Runs a load or a save; a failure is one line, the file's name and the
// reason, without the full-screen program's progress lines.
bool RunStep(SettingsRun& run, CommandOutput& output, LoadOrSave step) {
  run.progress.lines.clear();
  FileStepResult result = step(run.driver, run.progress);
  if (result.Succeeded()) return true;
  output.err += result.reason.empty() ? run.progress.lines : ProgramMessage(result.reason);
  return false;
}

// Far beyond any real settings file (--show prints under 2 KiB): whatever
// is larger is not one, and reading it whole could exhaust memory.
constexpr std::size_t LargestSettingsFile = 1 << 20;

// Standard input's bytes, up to just past the limit; false when it failed,
// with errno saying why.
bool ReadStandardInput(std::string& bytes) {
  char buffer[4096];
  std::size_t count;
  while (bytes.size() <= LargestSettingsFile && (count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    bytes.append(buffer, count);
  }
  return !std::ferror(stdin);
}

constexpr std::string_view StandardInput = "(standard input)";

// Reads the file whole, within the size limit, so that memory stays bounded
// whatever the input; a file over it gives that one reason in place of
// whatever it held.
void ReadSettingsFile(const std::string& name, FileServices& host, ChangeList& list) {
  const bool standardInput = name == "-";
  std::string origin = standardInput ? std::string(StandardInput) : Escaped(name);
  std::string bytes;
  if (standardInput ? !ReadStandardInput(bytes) : !host.ReadWhole(name, LargestSettingsFile, bytes)) {
    AddError(list, origin + ": " + (standardInput ? ErrorWords(errno) : host.LastError()));
  } else if (bytes.size() > LargestSettingsFile) {
    AddError(list, origin + ": larger than 1 MiB; not a settings file");
  } else {
    ParseSettingsInput(bytes, origin, list);
  }
}

// Every change the command line asks for, in the order they apply: the
// --apply files as given, then --set; each value checked on its own.
ChangeList GatherChanges(const CommandLine& commandLine, FileServices& host) {
  ChangeList list;
  bool standardInputRead = false;
  for (const std::string& name : commandLine.applyFiles) {
    if (name == "-" && std::exchange(standardInputRead, true)) {
      AddError(list, std::string(StandardInput) + ": given to --apply again; it can be read only once");
      continue;
    }
    ReadSettingsFile(name, host, list);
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

// What a change that went through (or, for --check, would) did, for --diff.
std::string ChangedLines(const DriverFile& driver) {
  return FormatSettingsDiff(BlockFromBytes(driver.loadedBytes.data()), driver.block);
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
  if (!RunStep(run, output, LoadConfiguration)) return FileStepExitCode;
  const ConfigBlock& block = run.driver.block;
  if (commandLine.action == CommandAction::Show) {
    if (!commandLine.json) {
      output.out = FormatSettingsText(block);
      return 0;
    }
    named.clear();
    for (const Setting& setting : AllSettings()) named.push_back(&setting);
  }
  if (commandLine.json) {
    output.out = FormatSettingsJson(block, named);
  } else {
    for (const Setting* setting : named) output.out += FormatSettingValue(block, *setting) + "\n";
  }
  return 0;
}

// Values refused on their own: the file is still read, only to find the ones
// that only it can refuse (a value the screens cannot set stands where the
// file holds it), so that every bad value shows in one round. A file that
// cannot be read adds nothing: the values are wrong either way.
int RefuseWithFileChecks(ChangeList& list, SettingsRun& run, CommandOutput& output) {
  run.driver.loadMode = OpenMode::Read;
  if (LoadConfiguration(run.driver, run.progress).Succeeded()) ApplyChanges(list, run.driver.block);
  return RefuseChanges(list, output);
}

// Values are checked twice: on their own before the file is opened, then
// against what the file holds. A file that already holds them is left alone;
// --check meets every refusal the save would, short of writing.
int RunChange(const CommandLine& commandLine, SettingsRun& run, CommandOutput& output,
              const std::function<bool(std::string& out)>& beforeSave) {
  ChangeList list = GatherChanges(commandLine, run.host);
  if (HasErrors(list)) return RefuseWithFileChecks(list, run, output);
  if (!RunStep(run, output, LoadConfiguration)) return FileStepExitCode;
  ApplyChanges(list, run.driver.block);
  if (HasErrors(list)) return RefuseChanges(list, output);
  std::string file = Escaped(run.driver.FullName());
  if (SameAsLoaded(run.driver)) {
    run.Say(output, commandLine.checkOnly ? "every value is valid; " + file + " already holds them; nothing was written"
                                          : file + " already holds these settings; nothing was written");
    return 0;
  }
  if (commandLine.checkOnly) {
    if (!RunStep(run, output, CheckSaveAllowed)) return FileStepExitCode;
    if (commandLine.diff) output.out += ChangedLines(run.driver);
    run.Say(output, "every value is valid; " + file + " would be changed; nothing was written");
    return WouldChangeExitCode;
  }
  if (commandLine.diff) output.out += ChangedLines(run.driver);
  if (!beforeSave(output.out)) {
    output.err += ProgramMessage(std::string(CannotWriteOutput) + "; nothing was written");
    return FileStepExitCode;
  }
  if (!RunStep(run, output, SaveConfiguration)) return FileStepExitCode;
  if (!run.quiet) output.err += run.progress.lines;
  return 0;
}

}  // namespace

int RunSettingsCommand(const CommandLine& commandLine, FileServices& files, CommandOutput& output,
                       const std::function<bool(std::string& out)>& beforeSave) {
  SettingsRun run(files, commandLine);
  return commandLine.action == CommandAction::Change ? RunChange(commandLine, run, output, beforeSave)
                                                     : RunShow(commandLine, run, output);
}

}  // namespace qor
