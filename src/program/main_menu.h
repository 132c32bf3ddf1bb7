#pragma once
#include "driver/config_block.h"
#include "screen/screen.h"

namespace qor {

// The main menu: the options screen, the colour editor, or quit; returns on
// quit or Esc.
void RunMainMenu(Screen& screen, ConfigBlock& block);

}  // namespace qor
