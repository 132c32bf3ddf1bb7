#include "program/program.h"

#include "driver/configuration.h"
#include "program/main_menu.h"
#include "program/save_prompt.h"
#include "screen/platform.h"
#include "screen/video_detection.h"

namespace qor {

int RunProgram(Context& context) {
  Screen& screen = context.screen;
  try {
    DetectVideo(screen);
    screen.state.ConsoleAttribute = 0x07;
    SetCursorShape(screen, HiddenCursor);
    QueryShadowBuffer(screen);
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
