#pragma once
#include <string>

#include "program/program_run.h"

namespace qor {

// The whole run from start-up to exit; returns the exit code (0, 1 or 255).
int RunProgram(ProgramRun& run);

// The console lines of the last cleared screen as the shell should keep them
// after the run: plain line ends, the last line ended.
std::string ConsoleLinesForShell(const std::string& consoleText);

}  // namespace qor
