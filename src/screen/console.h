#pragma once
// Console text: the progress and error lines, written teletype style at the
// cursor in the console attribute.
#include <string_view>

namespace qor {

struct Screen;

// After a noted Ctrl-Break, console text writes its own text, drops the typed
// keys, writes "^C" and a line end, and ends the program with exit code 255.
void ConsoleWrite(Screen& screen, std::string_view text);
void ConsoleWriteLine(Screen& screen, std::string_view text);

constexpr int CtrlBreakExitCode = 255;

// While the screen cannot be shown (only the notice asking for a larger
// terminal is), every key is dropped and no console text comes to act on a
// Ctrl-Break: a noted one ends the program at once, with nothing written.
void EndOnBreakWhileHidden(bool screenShows);

}  // namespace qor
