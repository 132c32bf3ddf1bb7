#include "program/save_prompt.h"

#include "driver/configuration.h"
#include "screen/keyboard.h"

namespace qor {

void RunSavePrompt(Context& context) {
  Screen& screen = context.screen;
  ClearScreen(screen);
  ShowText(screen, 12, 20, 0x0F, "Save new settings in QOR.EXE <Y or N> ? ");
  KeyCode answer = 0;
  while (answer != 'Y' && answer != 'N') {
    answer = UpperCaseKey(ReadKeyCode(screen));
  }
  if (answer == 'Y') {
    SaveConfiguration(context);
  } else {
    ClearScreen(screen);
  }
}

}  // namespace qor
