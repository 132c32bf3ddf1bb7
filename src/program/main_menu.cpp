/*
 * Shows the stored main menu image and moves a marker over three items until Enter or Esc. Enter
 * on the options or colours item runs that editor on the shared config block, and the menu image
 * is then decoded afresh before the next choice. Esc, or Enter on the quit item, returns.
 */
#include "program/main_menu.h"

#include "editors/colour_editor.h"
#include "editors/marker_menu.h"
#include "editors/options_screen.h"
#include "pictures/screen_images.h"
#include "screen/colour_roles.h"
#include "screen/keyboard.h"
#include "screen/screen_image.h"

namespace qor {
namespace {

constexpr int OptionsItem = 1;
constexpr int ColoursItem = 2;
constexpr int QuitItem = 3;
constexpr int FirstItemRow = 11;
constexpr int MarkerColumn = 26;

// Items count from 1, so item 1 sits on row 11 and item 3 on row 13, all at column 26.
MarkerPlace MarkerPlaceOf(int item) { return {FirstItemRow + item - OptionsItem, MarkerColumn}; }

void ShowMainMenuScreen(Screen& screen) {
  DecodeScreenImage(MainMenuImage, VideoMemory(screen), static_cast<uint16_t>(MainMenuImage.size()));
}

// Moves the marker until Enter or Esc; returns the key that ended the choice.
KeyCode ChooseItem(Screen& screen, MarkerMenu& menu) {
  while (true) {
    menu.Draw(screen);
    KeyCode key = ReadKeyCode(screen);
    if (key == Key::Enter || key == Key::Esc) return key;
    menu.Move(screen, key);
  }
}

}  // namespace

void RunMainMenu(Screen& screen, ConfigBlock& block) {
  MarkerMenu menu(QuitItem, MarkerPlaceOf, ColourRoles.marker);  // kept while the editors run
  while (true) {
    ShowMainMenuScreen(screen);
    // Esc returns whatever item is marked, and no editor runs.
    if (ChooseItem(screen, menu) == Key::Esc || menu.Item() == QuitItem) return;
    if (menu.Item() == ColoursItem) {
      RunColourEditor(screen, block);
    } else {
      RunOptionsScreen(screen, block);
    }
  }
}

}  // namespace qor
