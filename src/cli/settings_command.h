#pragma once
// --show, --set and --apply: the settings read or changed without a terminal,
// through the same load and save as the full-screen program.
#include <functional>
#include <string>

#include "cli/command_line.h"
#include "driver/file_services.h"

namespace qor {

// What a run leaves for standard output and standard error.
struct CommandOutput {
  std::string out;
  std::string err;
};

// Runs a Show, Get or Change command line; returns the exit code (0, 1 or 2).
// `beforeSave` runs just before the save begins, if it does.
int RunSettingsCommand(const CommandLine& commandLine, FileServices& files, CommandOutput& output,
                       const std::function<void()>& beforeSave);

}  // namespace qor
