#pragma once
// Finding the display at start-up: where the cells lie, how wide a row is,
// whether output must wait for the retrace, which cursor shape to give back.
#include "pc_video/screen_state.h"
#include "pc_video/video_hardware.h"

namespace qor {

// Fills the screen state from the BIOS and the hardware behind `video`.
// It may switch on the BIOS cursor emulation (on a VGA) and marks in the BIOS
// data area whether an EGA shows other than 25 rows.
void DetectVideo(VideoHardware& video, ScreenState& state);

// Moves all output into a multitasker's shadow buffer when one is kept for
// the program; output to it needs no retrace timing.
void QueryShadowBuffer(VideoHardware& video, ScreenState& state);

}  // namespace qor
