#include "cli/settings_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/configuration.h"
#include "driver/context.h"
#include "program/program.h"
#include "cli/settings_text.h"
#include "screen/platform.h"
#include "screen/screen.h"

namespace qor {
namespace {

// The screen of a run without a terminal: console text is kept for standard
// error, and nothing ever waits for a key.
class HeadlessPlatform : public Platform {
 public:
  std::optional<Keystroke> PollKeystroke() override { return std::nullopt; }
  Keystroke WaitKeystroke(const Screen&) override { throw ProgramEnd{FileStepExitCode}; }
  void Bell() override {}
};

struct HeadlessRun {
  explicit HeadlessRun(FileServices& files, const CommandLine& commandLine)
      : context(screen, files, DriverPathFor(commandLine)) {
    context.displayName = context.driverPath;  // the progress lines name the file used
  }

  HeadlessPlatform platform;
  Screen screen{platform};
  Context context;
};

// Runs a load or a save step; on the way out the console lines are what the
// full-screen program would leave in the shell.
template <typename Step>
int RunStep(HeadlessRun& run, CommandOutput& output, Step step) {
  try {
    step(run.context);
    return 0;
  } catch (const ProgramEnd& end) {
    output.err += ConsoleLinesForShell(run.screen.consoleText);
    if (!run.context.failure.empty()) output.err += "setup: " + run.context.failure + "\n";
    return end.exitCode;
  }
}

bool ReadWholeFile(const std::string& name, std::string& text, std::string& whyNot) {
  std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!file) {
    whyNot = std::strerror(errno);
    return false;
  }
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  bool failed = std::ferror(file) != 0;
  if (failed) whyNot = std::strerror(errno);
  if (file != stdin) std::fclose(file);
  return !failed;
}

// Every change the command line asks for, each value checked.
ChangeList GatherChanges(const CommandLine& commandLine) {
  ChangeList list;
  for (const std::string& name : commandLine.applyFiles) {
    std::string text, whyNot;
    if (ReadWholeFile(name, text, whyNot)) {
      ParseSettingsText(text, name == "-" ? "(standard input)" : name, list);
    } else {
      list.errors.push_back("cannot read " + name + ": " + whyNot);
    }
  }
  for (const std::string& assignment : commandLine.assignments) ParseAssignment(assignment, list);
  RefuseRepeatedSettings(list);
  return list;
}

int RunShow(const CommandLine& commandLine, HeadlessRun& run, CommandOutput& output) {
  run.context.loadMode = OpenMode::Read;
  if (int exitCode = RunStep(run, output, LoadConfiguration)) return exitCode;
  output.out = commandLine.json ? FormatSettingsJson(run.context.block) : FormatSettingsText(run.context.block);
  return 0;
}

int RunChange(const CommandLine& commandLine, HeadlessRun& run, CommandOutput& output) {
  ChangeList list = GatherChanges(commandLine);
  if (!list.errors.empty()) {
    for (const std::string& error : list.errors) output.err += "setup: " + error + "\n";
    output.err += "setup: nothing was changed\n";
    return UsageExitCode;
  }
  if (int exitCode = RunStep(run, output, LoadConfiguration)) return exitCode;
  for (const SettingChange& change : list.changes) StoreSettingChange(run.context.block, change);
  int exitCode = RunStep(run, output, SaveConfiguration);
  if (exitCode == 0) output.err += ConsoleLinesForShell(run.screen.consoleText);
  return exitCode;
}

}  // namespace

int RunSettingsCommand(const CommandLine& commandLine, FileServices& files, CommandOutput& output) {
  HeadlessRun run(files, commandLine);
  return commandLine.action == CommandAction::Show ? RunShow(commandLine, run, output)
                                                   : RunChange(commandLine, run, output);
}

}  // namespace qor
