/*
 * Reads key codes from the screen until one is Esc, then returns.
 */
#include "colours/colour_editor.h"

#include "screen/keyboard.h"

namespace qor {

void RunColourEditor(Context& context) {
  while (ReadKeyCode(context.screen) != Key::Esc) {
  }
}

}  // namespace qor
