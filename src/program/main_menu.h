#pragma once
#include "driver/context.h"

namespace qor {

struct MainMenuState {
  int markerRow = 11;  // kept while the editors run
};

constexpr int FirstMenuRow = 11;
constexpr int LastMenuRow = 13;

void RunMainMenu(Context& context);

}  // namespace qor
