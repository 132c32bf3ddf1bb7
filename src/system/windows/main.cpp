// qor-setup: changes the defaults kept inside the driver file QOR.EXE.
// windows.h first: the other system headers build on its declarations.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/setup_main.h"
#include "system/windows/held_console_events.h"
#include "system/windows/utf8_paths.h"
#include "system/windows/win32_console.h"
#include "system/windows/win32_file_services.h"
#include "terminal/win_console_platform.h"

namespace {

// The console always shows its own palette: the request's choice of colours
// is the one it makes anyway.
std::unique_ptr<qor::Platform> OpenConsole(const qor::ScreenRequest& request, std::string& whyNot) {
  if (!qor::StandardStreamsAreConsole()) {
    whyNot = "needs a console on standard input and output";
    return nullptr;
  }
  std::wstring title = qor::WideFromUtf8(request.windowTitle);  // UTF-16 on Windows
  return qor::WinConsolePlatform::Open(qor::MakeWin32Console(), std::u16string(title.begin(), title.end()), whyNot);
}

// The arguments as the user typed them, whatever the code page: UTF-8 from
// the wide command line.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide && i < count; ++i) arguments.push_back(qor::Utf8FromWide(wide[i]));
  if (wide) LocalFree(wide);
  return arguments;
}

}  // namespace

int main() {
  // Settings text read from standard input may have CRLF or LF line ends, and
  // a Ctrl-Z in it is a character, not the end; the reader takes both.
  // Without a standard input (a program started with none) there is nothing to set.
  if (_fileno(stdin) >= 0) _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> owned = Arguments();
  std::vector<std::string_view> arguments(owned.begin(), owned.end());
  // (A file handle can never take a standard stream's place here.)
  qor::SystemServices system{OpenConsole, qor::MakeWin32FileServices,
                             [] { return std::make_unique<qor::HeldConsoleEvents>(); }};
  return qor::SetupMain(arguments, system);
}
