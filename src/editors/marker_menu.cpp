/*
 * Draws and moves a menu's marker. Draw writes it at the place the caller's function gives for the
 * current item. Move blanks it there before changing item, so the marker is shown again only by
 * the next Draw.
 */
#include "editors/marker_menu.h"

#include <string_view>

namespace qor {
namespace {

constexpr std::string_view Marker = "-\x10";
// Blanks keeping the attributes, so the colours beneath survive.
constexpr std::string_view MarkerBlanks = "  ";

}  // namespace

void MarkerMenu::Draw(Screen& screen) const {
  MarkerPlace place = placeOf_(item_);
  ShowText(screen, place.row, place.column, attribute_, Marker);
}

bool MarkerMenu::Move(Screen& screen, KeyCode key) {
  if (key != Key::Up && key != Key::Down) return false;
  MarkerPlace place = placeOf_(item_);
  ShowText(screen, place.row, place.column, KeepAttribute, MarkerBlanks);
  if (key == Key::Up) {
    // Up from item 1 wraps to the last item, and Down from the last wraps to 1.
    item_ = item_ == 1 ? itemCount_ : item_ - 1;
  } else {
    item_ = item_ == itemCount_ ? 1 : item_ + 1;
  }
  return true;
}

}  // namespace qor
