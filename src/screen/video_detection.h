#pragma once
// Finding the display at start-up: where the cells lie, how wide a row is,
// whether output must wait for the retrace, which cursor shape to give back.
namespace qor {

struct Screen;

void DetectVideo(Screen& screen);
void QueryShadowBuffer(Screen& screen);

}  // namespace qor
