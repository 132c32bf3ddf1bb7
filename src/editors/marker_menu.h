#pragma once
// The marker every menu points at its current item with: a hyphen and a
// right-pointing triangle beside the item, moved by Up and Down and wrapping
// around at either end. Each screen keeps its own items, places and colour.
#include <cstdint>

#include "screen/keyboard.h"
#include "screen/screen.h"

namespace qor {

// The cell the marker starts in beside an item.
struct MarkerPlace {
  int row;
  int column;
};

class MarkerMenu {
 public:
  using PlaceOfItem = MarkerPlace (*)(int item);

  // Items count from 1; the menu opens on item 1.
  MarkerMenu(int itemCount, PlaceOfItem placeOf, uint8_t attribute)
      : itemCount_(itemCount), placeOf_(placeOf), attribute_(attribute) {}

  int Item() const { return item_; }

  // Shows the marker beside the current item.
  void Draw(Screen& screen) const;

  // Up or Down: erases the marker and goes to the item before or after;
  // false for every other key, which leaves the menu as it was.
  bool Move(Screen& screen, KeyCode key);

 private:
  int itemCount_;
  PlaceOfItem placeOf_;
  uint8_t attribute_;
  int item_ = 1;
};

}  // namespace qor
