#pragma once
#include "core/context.h"

namespace qor {

// The default options screen; returns on Esc.
void RunOptionsScreen(Context& context);

}  // namespace qor
