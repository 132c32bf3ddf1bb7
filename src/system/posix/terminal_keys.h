#pragma once
// The key strings the terminal's description names, for the key decoder.
#include <vector>

#include "terminal/key_decoder.h"

namespace qor {

// The cursor, editing and function keys (and keypad Enter) as the current
// terminal description spells them; the description must be set up.
std::vector<NamedKey> TerminfoKeys();

}  // namespace qor
