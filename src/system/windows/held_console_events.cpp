#include "system/windows/held_console_events.h"

#include <windows.h>

#include <atomic>

namespace qor {
namespace {

constexpr DWORD NoEvent = ~DWORD{0};
std::atomic<DWORD> g_heldEvent{NoEvent};
HANDLE g_holdEnded = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are noted and acted on
// when the hold ends. A closing console ends the process once its handler
// returns, so that handler waits for the hold to end, within the few seconds
// the system allows, and then lets the default handler end the program.
BOOL WINAPI NoteEvent(DWORD event) {
  DWORD none = NoEvent;
  g_heldEvent.compare_exchange_strong(none, event);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  WaitForSingleObject(g_holdEnded, 4000);
  return FALSE;
}

}  // namespace

HeldConsoleEvents::HeldConsoleEvents() {
  g_holdEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(NoteEvent, TRUE);
}

HeldConsoleEvents::~HeldConsoleEvents() {
  SetConsoleCtrlHandler(NoteEvent, FALSE);
  if (g_holdEnded) SetEvent(g_holdEnded);
  DWORD event = g_heldEvent.load();
  // What the console's default handler would have done at the time.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace qor
