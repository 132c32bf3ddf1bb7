#pragma once
#include "editors/context.h"

namespace qor {

// The main menu: the options screen, the colour editor, or quit; returns on
// quit or Esc.
void RunMainMenu(Context& context);

}  // namespace qor
