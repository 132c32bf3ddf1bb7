#pragma once
#include <string>

#include "driver/config_block.h"
#include "screen/screen.h"

namespace qor {

// The default options screen: 24 items edited in place in the block; returns
// on Esc. Expects the main menu's screen on display, which it draws over.
void RunOptionsScreen(Screen& screen, ConfigBlock& block);

// Writes the values of all 24 items onto the panel. `handshakeText` is the
// last handshake name shown; a handshake value without a name leaves it as it
// was.
void ShowOptionValues(Screen& screen, const ConfigBlock& block, std::string& handshakeText);

}  // namespace qor
