#include "cli/settings_command.h"

#include <utility>

#include "cli/driver_list.h"
#include "cli/file_result.h"
#include "cli/input_files.h"
#include "driver/configuration.h"
#include "driver/driver_file.h"
#include "settings/settings_text.h"
#include "text/printable_path.h"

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

// One driver file of a run: the file, its progress lines, and what became of it.
struct FileRun {
  // What was done to the file before it was read is told at once.
  FileRun(FileServices& files, const std::optional<std::string>& path, CommandOutput& output)
      : driver(files, ResolveDriverName(path, files)), given(path.value_or(driver.driverPath)) {
    driver.displayName = driver.FullName();  // the progress lines name the file used
    if (!driver.note.empty()) output.err += ProgramMessage(driver.note);
  }

  // The file as given; inside an image, the image and the DOS path where a
  // load found the file (the path given, where none did).
  SettingsOrigin Origin() const {
    if (driver.innerPath.empty()) return {given, "", ""};
    std::string found = driver.imageFiles->FoundPath();
    return {given, driver.driverPath, found.empty() ? driver.innerPath : found};
  }

  DriverFile driver;
  std::string given;
  MessageLines progress;
  FileResult result;
};

// What every file of a run shares.
struct SettingsRun {
  const CommandLine& commandLine;
  FileServices& host;  // where the driver files and the settings files are read
  CommandOutput& output;
  const CommandHooks& hooks;
  bool severalFiles = false;  // lines that would not tell which file they are about name it
  bool outputLost = false;    // standard output failed: no later file may be saved

  // A line for standard error that only says how a run went well.
  void Say(const std::string& text) const {
    if (!commandLine.quiet) output.err += ProgramMessage(text);
  }
  // What starts a line about `file` where several files are changed.
  std::string PrefixFor(const FileRun& file) const {
    return severalFiles ? PrintablePath(file.driver.FullName()) + ": " : "";
  }
};

// Runs a load or a save; a failure is one line, the file's name and the
// reason, without the full-screen program's progress lines.
bool RunStep(FileRun& file, CommandOutput& output, LoadOrSave step) {
  file.progress.lines.clear();
  FileStepResult result = step(file.driver, file.progress);
  if (result.Succeeded()) return true;
  output.err += result.reason.empty() ? file.progress.lines : ProgramMessage(result.reason);
  file.result.error = ResultError{FailureKindName(result.kind), result.reason, std::nullopt};
  return false;
}

// Far beyond any real settings file (--show prints under 2 KiB): whatever
// is larger is not one, and reading it whole could exhaust memory.
constexpr std::size_t LargestSettingsFile = 1 << 20;

// Reads the file whole, within the size limit, so that memory stays bounded
// whatever the input; a file over it gives that one reason in place of
// whatever it held.
void ReadSettingsFile(const std::string& name, FileServices& host, ChangeList& list) {
  const std::string origin = InputName(name);
  std::string bytes;
  if (std::optional<std::string> why = ReadInput(name, host, LargestSettingsFile, "a settings file", bytes)) {
    AddError(list, origin + ": " + *why);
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
      AddError(list, InputName(name) + ": given to --apply again; it can be read only once");
      continue;
    }
    ReadSettingsFile(name, host, list);
  }
  ParseAssignments(commandLine.assignments, list);
  return list;
}

// What stands for the errors refused beyond the kept ones.
std::string MoreErrors(const ChangeList& list) { return "... and " + std::to_string(list.moreErrors) + " more"; }

// The refusal of the values as the result of a file: every reason, as
// standard error gives them, and the first setting named.
ResultError BadValues(const ChangeList& list) {
  ResultError error{BadValueKind, {}, std::nullopt};
  for (std::size_t i = 0; i < list.errors.size(); ++i) {
    error.message += (error.message.empty() ? "" : "\n") + list.errors[i];
    if (!error.name && !list.refusedNames[i].empty()) error.name = list.refusedNames[i];
  }
  if (list.moreErrors) error.message += "\n" + MoreErrors(list);
  return error;
}

// The values' errors on standard error, each after `prefix`.
int RefuseChanges(const ChangeList& list, CommandOutput& output, const std::string& prefix = "") {
  for (const std::string& error : list.errors) output.err += ProgramMessage(prefix + error);
  if (list.moreErrors) output.err += ProgramMessage(prefix + MoreErrors(list));
  output.err += ProgramMessage(prefix + "nothing was changed");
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
int RunShow(const CommandLine& commandLine, FileServices& host, CommandOutput& output) {
  ChangeList errors;
  std::vector<const Setting*> named = NamedSettings(commandLine, errors);
  if (HasErrors(errors)) {
    for (const std::string& error : errors.errors) output.err += ProgramMessage(error);
    return UsageExitCode;
  }
  FileRun file(host, OnlyDriverPath(commandLine), output);
  file.driver.loadMode = OpenMode::Read;
  if (!RunStep(file, output, LoadConfiguration)) return FileStepExitCode;
  const ConfigBlock& block = file.driver.block;
  if (commandLine.action == CommandAction::Get && commandLine.json) {
    output.out = FormatSettingsJson(block, named);
  } else if (commandLine.action == CommandAction::Get) {
    for (const Setting* setting : named) output.out += FormatSettingValue(block, *setting) + "\n";
  } else if (commandLine.json) {
    std::vector<const Setting*> all;
    for (const Setting& setting : AllSettings()) all.push_back(&setting);
    output.out = FormatSettingsJson(block, all, file.Origin());
  } else {
    output.out = FormatSettingsText(block);
  }
  return 0;
}

// Values refused on their own, with one file: that file is still read, only
// to find the ones that only it can refuse (a value the screens cannot set
// stands where the file holds it), so that every bad value shows in one
// round. A file that cannot be read adds nothing: the values are wrong
// either way. With several, none is opened.
int RefuseBeforeAnySave(ChangeList& list, SettingsRun& run, const DriverList& drivers) {
  std::vector<SettingsOrigin> origins;
  if (drivers.files.size() == 1) {
    FileRun file(run.host, drivers.files.front(), run.output);
    file.driver.loadMode = OpenMode::Read;
    if (LoadConfiguration(file.driver, file.progress).Succeeded()) ApplyChanges(list, file.driver.block);
    origins.push_back(file.Origin());
  } else {
    for (const std::optional<std::string>& given : drivers.files) origins.push_back({given.value_or(""), "", ""});
  }
  if (run.commandLine.json) {
    for (SettingsOrigin& origin : origins) {
      run.output.out += FormatResultJson({std::move(origin), false, {}, BadValues(list)}, run.commandLine.checkOnly);
    }
  }
  return RefuseChanges(list, run.output);
}

// One driver file of a change, the values already checked on their own:
// checked against what the file holds, then saved unless the file already
// holds them; --check meets every refusal the save would, short of writing.
int ChangeFile(SettingsRun& run, FileRun& file, ChangeList list) {
  const CommandLine& commandLine = run.commandLine;
  if (!RunStep(file, run.output, LoadConfiguration)) return FileStepExitCode;
  ApplyChanges(list, file.driver.block);
  if (HasErrors(list)) {
    file.result.error = BadValues(list);
    return RefuseChanges(list, run.output, run.PrefixFor(file));
  }
  std::string name = Escaped(file.driver.FullName());
  if (SameAsLoaded(file.driver)) {
    run.Say(commandLine.checkOnly ? "every value is valid; " + name + " already holds them; nothing was written"
                                  : name + " already holds these settings; nothing was written");
    return 0;
  }
  std::vector<SettingDifference> changes =
      SettingsDifferences(BlockFromBytes(file.driver.loadedBytes.data()), file.driver.block);
  // With --json the changes are in the file's line.
  const std::string diffLines =
      commandLine.diff && !commandLine.json ? FormatSettingsDiff(changes, run.PrefixFor(file)) : "";
  if (commandLine.checkOnly) {
    if (!RunStep(file, run.output, CheckSaveAllowed)) return FileStepExitCode;
    run.output.out += diffLines;
    file.result.changed = true;
    file.result.changes = std::move(changes);
    run.Say("every value is valid; " + name + " would be changed; nothing was written");
    return WouldChangeExitCode;
  }
  run.output.out += diffLines;
  if (!run.hooks.beforeSave(run.output.out)) {
    run.outputLost = true;
    run.output.err += ProgramMessage(std::string(CannotWriteOutput) + "; nothing was written");
    return FileStepExitCode;
  }
  if (!RunStep(file, run.output, SaveConfiguration)) return FileStepExitCode;
  file.result.changed = true;
  file.result.changes = std::move(changes);
  if (!commandLine.quiet) run.output.err += file.progress.lines;
  return 0;
}

// How serious an exit code of one file is among those of a run: a file in
// line, one to change, one that failed, a value refused.
int Seriousness(int exitCode) {
  switch (exitCode) {
    case 0: return 0;
    case WouldChangeExitCode: return 1;
    case FileStepExitCode: return 2;
    default: return 3;
  }
}

int MoreSerious(int a, int b) { return Seriousness(b) > Seriousness(a) ? b : a; }

// Every value and every list is read before any driver file is opened; then
// each file is changed on its own, a failed one leaving the others to go on.
int RunChange(SettingsRun& run) {
  const CommandLine& commandLine = run.commandLine;
  DriverList drivers = ListDriverFiles(commandLine, run.host);
  ChangeList list = GatherChanges(commandLine, run.host);
  if (!drivers.errors.empty()) {
    for (const std::string& error : drivers.errors) run.output.err += ProgramMessage(error);
    return RefuseChanges(list, run.output);
  }
  if (HasErrors(list)) return RefuseBeforeAnySave(list, run, drivers);
  run.severalFiles = drivers.files.size() > 1;
  int exitCode = 0;
  for (const std::optional<std::string>& given : drivers.files) {
    FileRun file(run.host, given, run.output);
    exitCode = MoreSerious(exitCode, ChangeFile(run, file, list));
    file.result.origin = file.Origin();
    if (commandLine.json) run.output.out += FormatResultJson(file.result, commandLine.checkOnly);
    if (run.outputLost || (run.hooks.afterFile && !run.hooks.afterFile(run.output))) break;
  }
  return exitCode;
}

}  // namespace

int RunSettingsCommand(const CommandLine& commandLine, FileServices& files, CommandOutput& output,
                       const CommandHooks& hooks) {
  if (commandLine.action != CommandAction::Change) return RunShow(commandLine, files, output);
  SettingsRun run{commandLine, files, output, hooks};
  return RunChange(run);
}

}  // namespace qor
