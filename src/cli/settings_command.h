#pragma once
// --show, --set and --apply: the settings read or changed without a terminal,
// through the same load and save as the full-screen program.
#include <functional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "files/file_services.h"

namespace qor {

// What a run leaves for standard output and standard error.
struct CommandOutput {
  std::string out;
  std::string err;
};

// Why a run's result lines are not where they were sent.
inline constexpr std::string_view CannotWriteOutput = "cannot write to standard output";

// What the caller does as a run goes on.
struct CommandHooks {
  // Just before a save would begin, with what the run has for standard
  // output by then: prints that and makes sure it arrived, so that the exit
  // status tells what became of the file. When it did not arrive, it returns
  // false and the save does not begin.
  std::function<bool(std::string& out)> beforeSave;
  // After each driver file of a change, with what the run has for both
  // streams by then: prints and empties them, so that a run over many files
  // reports each as it goes. False when standard output could not be
  // written: the run stops there. Left empty, the run keeps all for the end.
  std::function<bool(CommandOutput& output)> afterFile;
};

// Runs a Show, Get or Change command line; returns the exit code (0 to 3).
// A change over several files returns the most serious of their codes.
int RunSettingsCommand(const CommandLine& commandLine, FileServices& files, CommandOutput& output,
                       const CommandHooks& hooks);

}  // namespace qor
