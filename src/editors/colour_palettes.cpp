/*
 * Copies a colour set over the block's colour array, entry by entry.
 */
#include "editors/colour_palettes.h"

#include <algorithm>

namespace qor {

void LoadColourSet(uint8_t (&colours)[ColourCount], const ColourSet& set) {
  std::copy(set.begin(), set.end(), colours);
}

}  // namespace qor
