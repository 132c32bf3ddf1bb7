#pragma once
// The load and the save as the full-screen program runs them: each step shown
// as a console line, the reason of a failure kept for the shell.
#include "driver/configuration.h"
#include "program/program_run.h"

namespace qor {

// Runs the step with its progress on the console; whether it succeeded. A
// failure leaves its reason in run.failure.
bool RunFileStep(ProgramRun& run, LoadOrSave step);

}  // namespace qor
