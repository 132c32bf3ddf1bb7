#pragma once
#include "core/context.h"

namespace qor {

// The whole run from start-up to exit; returns the exit code (0, 1 or 255).
int RunProgram(Context& context);

}  // namespace qor
