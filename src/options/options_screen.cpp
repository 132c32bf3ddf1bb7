/*
 * Stands in for the options screen: reads keys until Esc, drawing nothing.
 */
#include "options/options_screen.h"

#include "screen/keyboard.h"

namespace qor {

void RunOptionsScreen(Context& context) {
  while (ReadKeyCode(context.screen) != Key::Esc) {
  }
}

}  // namespace qor
