#pragma once
// Timing stores into the cell memory of a display that snows: each store waits
// for the beam to leave the screen, and a vertical retrace, which is long, lets
// a run of stores go at once.
#include <cstddef>
#include <functional>

#include "pc_video/video_hardware.h"

namespace qor {

// The longest rest of a text that one vertical retrace takes at once.
constexpr std::size_t TextBurstLimit = 144;
constexpr std::size_t CharacterOnlyTextBurstLimit = 128;

enum class Retrace {
  Horizontal,  // also a vertical retrace that began while waiting: too late in it for a burst
  Vertical,    // found at once: there is time for a burst
};

// Returns with interrupts disabled at the start of a retrace; the caller makes
// its store (or burst) and enables them again. A retrace already in progress
// at the first look is let pass, since it may end before the store, unless it
// is the vertical one.
Retrace RetraceWait(VideoHardware& video);

// How many stores, from store `index` of `count` on, may go in one vertical
// retrace (at least 1).
using BurstRule = std::function<std::size_t(std::size_t index, std::size_t count)>;

// Makes stores 0 to count - 1, each timed to a retrace.
void TimedStores(VideoHardware& video, std::size_t count, const BurstRule& burst,
                 const std::function<void(std::size_t index)>& store);

}  // namespace qor
