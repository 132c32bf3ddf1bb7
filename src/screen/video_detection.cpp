#include "screen/video_detection.h"

#include "screen/screen.h"

namespace qor {

// A terminal has no adapter to probe: 80 columns, page 0, no snow, its own
// cell memory, and the terminal's normal cursor to give back.
void DetectVideo(Screen& screen) {
  screen.state.VideoBuffer = screen.cells.data();
  screen.state.VideoBufferBytes = screen.cells.size();
  screen.state.ScreenColumns = ScreenWidth;
  screen.state.ActivePage = 0;
  screen.state.SnowCheck = false;
  screen.state.InitialCursorShape = NormalCursorShape;
}

void QueryShadowBuffer(Screen&) {}

}  // namespace qor
