#include "program/main_menu.h"

#include "editors/colour_editor.h"
#include "editors/options_screen.h"
#include "screen/keyboard.h"
#include "screen/marker.h"
#include "screen/screen_image.h"
#include "screens/screen_images.h"

namespace qor {
namespace {

constexpr int MarkerColumn = 26;
constexpr uint8_t MarkerAttribute = 0x0F;

void ShowMainMenuScreen(Screen& screen) {
  DecodeScreenImage(MainMenuImage, VideoMemory(screen), static_cast<uint16_t>(MainMenuImage.size()));
}

// Runs the marker loop of one menu pass; returns the key that ended it.
KeyCode RunMarkerLoop(Screen& screen, MainMenuState& menu) {
  KeyCode lastKey = 0;
  bool done = false;
  while (!done) {
    if (KeyAvailable(screen)) {
      lastKey = ReadKeyCode(screen);
      switch (lastKey) {
        case Key::Up:
          ShowText(screen, menu.markerRow, MarkerColumn, KeepAttribute, MarkerBlanks);
          if (--menu.markerRow < FirstMenuRow) menu.markerRow = LastMenuRow;
          break;
        case Key::Down:
          ShowText(screen, menu.markerRow, MarkerColumn, KeepAttribute, MarkerBlanks);
          if (++menu.markerRow > LastMenuRow) menu.markerRow = FirstMenuRow;
          break;
        case Key::Enter:
        case Key::Esc:
          done = true;
          break;
        default:
          break;
      }
    }
    ShowText(screen, menu.markerRow, MarkerColumn, MarkerAttribute, Marker);
  }
  return lastKey;
}

}  // namespace

void RunMainMenu(Context& context) {
  MainMenuState menu;
  bool quit = false;
  while (!quit) {
    ShowMainMenuScreen(context.screen);
    KeyCode lastKey = RunMarkerLoop(context.screen, menu);
    if (lastKey == Key::Esc || menu.markerRow == LastMenuRow) {
      quit = true;
    } else if (menu.markerRow == FirstMenuRow) {
      RunOptionsScreen(context);
    } else {
      RunColourEditor(context);
    }
  }
}

}  // namespace qor
