/*
 * Prepares the screen (video detection, console attribute, hidden cursor, cleared cells), loads
 * the driver file, then runs the menus and the save prompt. A ProgramEnd thrown inside skips
 * restoring the cursor shape and gives its own exit code.
 */
#include "program/program.h"

#include "pc_video/video_detection.h"
#include "program/file_steps.h"
#include "program/main_menu.h"
#include "program/save_prompt.h"
#include "screen/colour_roles.h"
#include "screen/platform.h"

namespace qor {
namespace {

// The menus, then the question whether to save; false when a save failed.
bool RunEditing(ProgramRun& run) {
  RunMainMenu(run.screen, run.driver.block);
  return RunSavePrompt(run);
}

}  // namespace

int RunProgram(ProgramRun& run) {
  Screen& screen = run.screen;
  try {
    DetectVideo(*screen.video, screen.state);
    screen.state.ConsoleAttribute = ColourRoles.consoleText;
    SetCursorShape(screen, HiddenCursor);
    QueryShadowBuffer(*screen.video, screen.state);
    ClearScreen(screen);
    // The && keeps the menus from running after a failed load, and either failure gives
    // FileStepExitCode.
    bool completed = RunFileStep(run, LoadForEditing) && RunEditing(run);
    SetCursorShape(screen, screen.state.InitialCursorShape);
    return completed ? 0 : FileStepExitCode;
  } catch (const ProgramEnd& end) {
    // An empty why keeps any reason a file step already recorded.
    if (!end.why.empty()) run.failure = end.why;
    return end.exitCode;
  }
}

// For example, "A\r\nB" becomes "A\nB\n", and an empty text stays empty.
std::string ConsoleLinesForShell(const std::string& consoleText) {
  std::string lines;
  for (char c : consoleText) {
    if (c != '\r') lines += c;
  }
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

}  // namespace qor
