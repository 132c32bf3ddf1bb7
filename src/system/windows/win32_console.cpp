#include "system/windows/win32_console.h"

#include <windows.h>

#include <algorithm>
#include <csignal>

#include "screen/signal_notes.h"

namespace qor {
namespace {

// The POSIX numbers, so that a run ended from outside gives the same exit
// code as the terminal build (128 + the number).
constexpr int HangUpSignal = 1;
constexpr int TerminateSignal = 15;

// Set by the control handler to end the main thread's wait for input.
HANDLE g_wake = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are the program's
// Ctrl-Break. Closing the window, logging off and shutting down end the run:
// the main thread finishes a save in progress (the handler never touches the
// file), gives the console back and exits, which ends this thread too; until
// then the handler must not return, or the system ends the process at once.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_signals.breakNoted = 1;
    return TRUE;
  }
  if (!g_signals.terminateSignal) {
    g_signals.terminateSignal = event == CTRL_CLOSE_EVENT ? HangUpSignal : TerminateSignal;
  }
  if (g_wake) SetEvent(g_wake);
  Sleep(INFINITE);
  return TRUE;
}

WinConsoleEvent EventFrom(const INPUT_RECORD& record) {
  WinConsoleEvent event;
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) event.kind = WinConsoleEvent::Kind::Resize;
  if (record.EventType != KEY_EVENT) return event;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  event.kind = WinConsoleEvent::Kind::Key;
  event.key.down = key.bKeyDown;
  event.key.repeat = std::max<WORD>(key.wRepeatCount, 1);
  event.key.virtualKey = key.wVirtualKeyCode;
  event.key.scanCode = key.wVirtualScanCode;
  event.key.character = static_cast<char16_t>(key.uChar.UnicodeChar);
  event.key.modifiers = key.dwControlKeyState;
  return event;
}

class Win32Console : public WinConsoleDevice {
 public:
  ~Win32Console() override { GiveBack(); }

  bool TakeOver(std::string& whyNot) override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    userOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleMode(input_, &userInputMode_) || !GetConsoleScreenBufferInfo(userOutput_, &info)) {
      whyNot = "needs a console on standard input and output";
      return false;
    }
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) {
      whyNot = "cannot open a screen buffer on this console";
      return false;
    }
    GetConsoleCursorInfo(userOutput_, &userCursor_);
    wchar_t title[1024] = L"";
    GetConsoleTitleW(title, 1024);
    userTitle_ = title;
    FitBufferToWindow(info.srWindow);
    // Underlines show only with this mode; a console without it keeps blink cells steady.
    if (!SetConsoleMode(buffer_, ENABLE_PROCESSED_OUTPUT | ENABLE_LVB_GRID_WORLDWIDE)) {
      SetConsoleMode(buffer_, ENABLE_PROCESSED_OUTPUT);
    }
    SetConsoleActiveScreenBuffer(buffer_);
    // Ctrl-C stays a control event; keys, not lines; no mouse selection
    // freezing the screen (quick edit off).
    SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    if (!g_wake) g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
    taken_ = true;
    return true;
  }

  void GiveBack() override {
    if (!taken_) return;
    taken_ = false;
    SetConsoleActiveScreenBuffer(userOutput_);
    // Said again: a console that keeps one cursor for all buffers (wine's in
    // a terminal) would otherwise leave ours, hidden, behind.
    SetConsoleCursorInfo(userOutput_, &userCursor_);
    CloseHandle(buffer_);
    buffer_ = INVALID_HANDLE_VALUE;
    SetConsoleMode(input_, userInputMode_);
    SetConsoleTitleW(userTitle_.c_str());
    // The handler stays: a close during the console lines that follow still
    // waits for the run to end.
  }

  DisplaySize WindowSize() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buffer_, &info)) return {};
    return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
  }

  void WriteCells(int line, int column, const std::vector<WinConsoleCell>& cells) override {
    if (cells.empty()) return;
    std::vector<CHAR_INFO> out(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].glyph);
      out[i].Attributes = cells[i].attribute;
    }
    COORD origin = WindowOrigin();
    SHORT left = static_cast<SHORT>(origin.X + column), top = static_cast<SHORT>(origin.Y + line);
    SMALL_RECT area{left, top, static_cast<SHORT>(left + static_cast<int>(cells.size()) - 1), top};
    WriteConsoleOutputW(buffer_, out.data(), COORD{static_cast<SHORT>(cells.size()), 1}, COORD{0, 0}, &area);
  }

  void SetCursor(bool visible, int line, int column, int sizePercent) override {
    CONSOLE_CURSOR_INFO info{static_cast<DWORD>(sizePercent), visible};
    SetConsoleCursorInfo(buffer_, &info);
    if (!visible) return;
    COORD origin = WindowOrigin();
    SetConsoleCursorPosition(buffer_,
                             COORD{static_cast<SHORT>(origin.X + column), static_cast<SHORT>(origin.Y + line)});
  }

  void SetTitle(const std::u16string& title) override {
    SetConsoleTitleW(reinterpret_cast<const wchar_t*>(title.c_str()));
  }

  // A whole batch at a time: one record per call makes a long paste crawl.
  std::vector<WinConsoleEvent> ReadEvents(std::size_t most) override {
    std::vector<WinConsoleEvent> events;
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return events;
    INPUT_RECORD records[512];
    DWORD read = 0;
    DWORD wanted = std::min<DWORD>({waiting, 512, static_cast<DWORD>(std::min<std::size_t>(most, 512))});
    if (wanted == 0 || !ReadConsoleInputW(input_, records, wanted, &read)) return events;
    for (DWORD i = 0; i < read; ++i) events.push_back(EventFrom(records[i]));
    return events;
  }

  void WaitForInput() override {
    HANDLE handles[2] = {input_, g_wake};
    DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    // A console that has gone away: end as a hang-up would.
    if (result == WAIT_FAILED && !g_signals.terminateSignal) g_signals.terminateSignal = HangUpSignal;
  }

  void Beep() override {
    DWORD written = 0;
    WriteConsoleW(buffer_, L"\a", 1, &written, nullptr);
  }

 private:
  // Without a scroll bar the window shows the whole buffer, and a change of
  // the window's size is a change of the buffer's, which the console reports.
  void FitBufferToWindow(const SMALL_RECT& window) {
    SHORT columns = static_cast<SHORT>(window.Right - window.Left + 1);
    SHORT lines = static_cast<SHORT>(window.Bottom - window.Top + 1);
    SMALL_RECT whole{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(lines - 1)};
    SetConsoleWindowInfo(buffer_, TRUE, &whole);
    SetConsoleScreenBufferSize(buffer_, COORD{columns, lines});
    SetConsoleWindowInfo(buffer_, TRUE, &whole);
  }

  COORD WindowOrigin() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(buffer_, &info)) return COORD{0, 0};
    return COORD{info.srWindow.Left, info.srWindow.Top};
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE userOutput_ = INVALID_HANDLE_VALUE;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  DWORD userInputMode_ = 0;
  CONSOLE_CURSOR_INFO userCursor_{25, TRUE};
  std::wstring userTitle_;
  bool taken_ = false;
};

}  // namespace

std::unique_ptr<WinConsoleDevice> MakeWin32Console() { return std::make_unique<Win32Console>(); }

bool StandardStreamsAreConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

}  // namespace qor
