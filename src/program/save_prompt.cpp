/*
 * Clears the screen and waits for Y or N in either case, ignoring other keys. Y runs the save as a
 * console file step, and N skips it and counts as success.
 */
#include "program/save_prompt.h"

#include "program/file_steps.h"
#include "screen/colour_roles.h"
#include "screen/keyboard.h"

namespace qor {

bool RunSavePrompt(ProgramRun& run) {
  Screen& screen = run.screen;
  ClearScreen(screen);
  ShowText(screen, 12, 20, ColourRoles.question, "Save new settings in QOR.EXE <Y or N> ? ");
  KeyCode answer = 0;
  while (answer != 'Y' && answer != 'N') {
    answer = UpperCaseKey(ReadKeyCode(screen));
  }
  ClearScreen(screen);
  return answer != 'Y' || RunFileStep(run, SaveConfiguration);
}

}  // namespace qor
