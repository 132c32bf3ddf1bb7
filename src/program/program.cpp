#include "program/program.h"

#include "driver/configuration.h"
#include "pc_video/video_detection.h"
#include "program/main_menu.h"
#include "screen/platform.h"

namespace qor {

int RunProgram(Context& context) {
  Screen& screen = context.screen;
  try {
    DetectVideo(*screen.video, screen.state);
    screen.state.ConsoleAttribute = 0x07;
    SetCursorShape(screen, HiddenCursor);
    QueryShadowBuffer(*screen.video, screen.state);
    ClearScreen(screen);
    LoadConfiguration(context);
    RunMainMenu(context);
    RunSavePrompt(context);
    SetCursorShape(screen, screen.state.InitialCursorShape);
    return 0;
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
}

std::string ConsoleLinesForShell(const std::string& consoleText) {
  std::string lines;
  for (char c : consoleText) {
    if (c != '\r') lines += c;
  }
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

}  // namespace qor
