/*
 * Maps stored baud rates to table positions and back, keeping off-table stored rates whose choice
 * is unchanged.
 */
#include "driver/baud_choice.h"

#include <cstdlib>

#include "driver/config_block.h"

namespace qor {

BaudChoice BaudChoice::Of(int32_t stored) {
  if (stored <= 0) return {};
  int best = 1;
  int64_t bestDistance = INT64_MAX;
  for (int position = 1; position <= BaudPositions; ++position) {
    int64_t distance = std::llabs(static_cast<int64_t>(stored) - BaudRateAt(position));
    // Strict < keeps the earlier, lower rate on a tie: 1800 is 600 from both 1200 and 2400, giving
    // position 3.
    if (distance < bestDistance) {
      best = position;
      bestDistance = distance;
    }
  }
  return {best};
}

int32_t BaudChoice::Rate() const { return BaudRateAt(position); }

BaudChoice BaudChoice::Next() const { return {position >= BaudPositions ? 0 : position + 1}; }

int32_t BaudToSave(int32_t edited, int32_t stored) {
  return BaudChoice::Of(edited) == BaudChoice::Of(stored) ? stored : edited;
}

}  // namespace qor
