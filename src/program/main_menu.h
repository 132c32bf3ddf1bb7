#pragma once
#include "editors/context.h"

namespace qor {

struct MainMenuState {
  int markerRow = 11;  // kept while the editors run
};

constexpr int FirstMenuRow = 11;
constexpr int LastMenuRow = 13;

void RunMainMenu(Context& context);
// Asks whether to save, and saves on Y; false when the save failed.
bool RunSavePrompt(Context& context);

}  // namespace qor
