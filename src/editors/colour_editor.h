#pragma once
#include "driver/config_block.h"
#include "screen/screen.h"

namespace qor {

// The colour editor with its live sample; returns on Esc. Changes go straight
// into the block's colours: there is no cancel.
void RunColourEditor(Screen& screen, ConfigBlock& block);

}  // namespace qor
