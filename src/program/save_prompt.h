#pragma once
#include "program/program_run.h"

namespace qor {

// Asks whether to save the settings into the driver file and does so on Y;
// N leaves the file as it is. No other key answers. False when the save
// failed.
bool RunSavePrompt(ProgramRun& run);

}  // namespace qor
