/*
 * Writes console text teletype style into the screen's cell buffer, keeps a copy in consoleText
 * and shows it at once, then acts on a Ctrl-Break noted by the signal handling. Bell, backspace,
 * carriage return and line feed act on the cursor. Any other byte is stored at the cursor in the
 * console attribute.
 */
#include "screen/console.h"

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/signal_notes.h"

namespace qor {
namespace {

void ScrollUp(Screen& s) {
  std::copy(s.cells.begin() + RowBytes, s.cells.end(), s.cells.begin());
  for (std::size_t i = CellBufferBytes - RowBytes; i < s.cells.size(); i += 2) {
    s.cells[i] = 0x20;
    s.cells[i + 1] = s.state.ConsoleAttribute;
  }
}

void LineFeed(Screen& s) {
  // Rows count from 1, and only a line feed on the last row scrolls instead of moving down.
  if (s.cursorRow < ScreenRows) {
    ++s.cursorRow;
  } else {
    ScrollUp(s);
  }
}

void TeletypeCharacter(Screen& s, uint8_t c) {
  switch (c) {
    case 0x07: s.platform.Bell(); break;
    case 0x08:
      if (s.cursorColumn > 1) --s.cursorColumn;
      break;
    case 0x0D: s.cursorColumn = 1; break;
    case 0x0A: LineFeed(s); break;
    default: {
      std::size_t offset = CellOffset(s.cursorRow, s.cursorColumn);
      s.cells[offset] = c;
      s.cells[offset + 1] = s.state.ConsoleAttribute;
      // Filling the last column wraps to column 1 of the next line, scrolling when on the last
      // row.
      if (++s.cursorColumn > ScreenWidth) {
        s.cursorColumn = 1;
        LineFeed(s);
      }
    }
  }
}

void WriteText(Screen& s, std::string_view text) {
  for (char c : text) TeletypeCharacter(s, static_cast<uint8_t>(c));
  s.consoleText.append(text);
}

}  // namespace

void ConsoleWrite(Screen& screen, std::string_view text) {
  WriteText(screen, text);
  screen.platform.Show(screen);
  if (g_signals.breakNoted) {
    g_signals.breakNoted = 0;
    FlushKeys(screen);
    // The ^C goes through WriteText, not ConsoleWrite, so it bypasses Show and a second break
    // check.
    WriteText(screen, "^C\r\n");
    throw ProgramEnd{CtrlBreakExitCode};
  }
}

void EndOnBreakWhileHidden(bool screenShows) {
  if (screenShows || !g_signals.breakNoted) return;
  g_signals.breakNoted = 0;
  throw ProgramEnd{CtrlBreakExitCode};
}

void ConsoleWriteLine(Screen& screen, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(screen, line);
}

}  // namespace qor
