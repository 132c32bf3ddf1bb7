#include "editors/colour_editor.h"

#include <string_view>

#include "editors/colour_palettes.h"
#include "editors/colour_sample.h"
#include "editors/marker_menu.h"
#include "screen/colour_roles.h"
#include "screen/keyboard.h"

namespace qor {
namespace {

constexpr int ItemsPerColumn = 5;
constexpr int FirstItemRow = 3;
constexpr int LeftMarkerColumn = 12;
constexpr int RightMarkerColumn = 42;

// Items 1-5 run down the left column, 6-10 down the right one.
MarkerPlace MarkerPlaceOf(int item) {
  bool left = item <= ItemsPerColumn;
  int rowInColumn = left ? item - 1 : item - 1 - ItemsPerColumn;
  return {FirstItemRow + rowInColumn, left ? LeftMarkerColumn : RightMarkerColumn};
}

struct ColourEditorState {
  CellBuffer SampleBuffer{};
  MarkerMenu marker{ColourCount, MarkerPlaceOf, ColourRoles.marker};  // its item is the Colours entry the steps change
  bool done = false;
};

// Acts on one key; every key but Esc, Up and Down redraws the sample, the
// marker included, so the next pass writes the marker again.
void ActOnKey(Screen& screen, ConfigBlock& block, ColourEditorState& editor, KeyCode key) {
  if (editor.marker.Move(screen, key)) return;
  uint8_t(&colours)[ColourCount] = block.Colours;
  uint8_t& current = colours[editor.marker.Item() - 1];
  switch (key) {
    case Key::Esc: editor.done = true; return;
    case 'M': LoadColourSet(colours, MonoPalette); break;
    case 'C': LoadColourSet(colours, ColourPalette); break;
    case Key::Enter: current = NextForeground(current); break;
    case Key::Space: current = NextBackground(current); break;
    default: break;
  }
  DrawColourSample(screen, editor.SampleBuffer, colours);
}

}  // namespace

void RunColourEditor(Screen& screen, ConfigBlock& block) {
  ColourEditorState editor;
  DrawColourSample(screen, editor.SampleBuffer, block.Colours);
  while (!editor.done) {
    editor.marker.Draw(screen);
    ActOnKey(screen, block, editor, UpperCaseKey(ReadKeyCode(screen)));
  }
}

}  // namespace qor
