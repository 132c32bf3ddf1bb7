/*
 * Times stores into cell memory by the display status byte: each store waits for a retrace, and a
 * vertical retrace lets a burst go.
 */
#include "pc_video/retrace_wait.h"

#include <algorithm>

namespace qor {

Retrace RetraceWait(VideoHardware& video) {
  video.DisableInterrupts();
  for (;;) {
    uint8_t status = video.ReadDisplayStatus();
    if (status & StatusVerticalRetrace) return Retrace::Vertical;
    if (!(status & StatusNotDrawing)) break;
  }
  while (!(video.ReadDisplayStatus() & StatusNotDrawing)) {
  }
  return Retrace::Horizontal;
}

void TimedStores(VideoHardware& video, std::size_t count, const BurstRule& burst,
                 const std::function<void(std::size_t index)>& store) {
  for (std::size_t index = 0; index < count;) {
    std::size_t run = 1;
    // Clamped to at least 1 and at most what is left: a rule asking 144 at index 100 of 120 gives
    // 20.
    if (RetraceWait(video) == Retrace::Vertical) run = std::clamp<std::size_t>(burst(index, count), 1, count - index);
    for (std::size_t end = index + run; index < end; ++index) store(index);
    video.EnableInterrupts();
  }
}

}  // namespace qor
