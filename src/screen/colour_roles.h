#pragma once
// Every fixed attribute the program's own screens write, named by what it
// colours. Several roles share a value; each use names its role, so that one
// can change without the others. The stored screen images carry their own
// attributes, and the ten colours of the driver's status screen are settings.
#include <cstdint>

namespace qor {

struct ColourRoleTable {
  uint8_t consoleText;    // progress and error lines, and a cleared screen
  uint8_t marker;         // the marker of the main menu and of the colour editor
  uint8_t panel;          // the options panel's blanks and the values written on it
  uint8_t panelMarker;    // the marker on the options panel
  uint8_t editedAddress;  // a port base while it is typed
  uint8_t editedPath;     // a log path while it is typed
  uint8_t pathRowAfter;   // the path row once its editing ends
  uint8_t question;       // the question whether to save
};

constexpr ColourRoleTable ColourRoles{
    .consoleText = 0x07,    // light grey on black
    .marker = 0x0F,         // bright white on black
    .panel = 0x70,          // black on light grey
    .panelMarker = 0x70,    // black on light grey
    .editedAddress = 0x0F,  // bright white on black
    .editedPath = 0x70,     // black on light grey
    .pathRowAfter = 0x0F,   // bright white on black
    .question = 0x0F,       // bright white on black
};

}  // namespace qor
