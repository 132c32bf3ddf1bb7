// qor-setup in a web page: the program as it runs in a terminal, its screen
// the page's terminal and its files those the user opened in the page.
#include <emscripten.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/setup_main.h"
#include "system/web/drivers_in_image.h"
#include "system/web/page_file_services.h"
#include "system/web/page_terminal.h"

// The page learns of the end here: a run that waited for the page returns
// from main long after the page started it.
EM_JS(void, PageRunEnded, (int exitCode), { Module.runEnded(exitCode); });

namespace {

// The page's own question before a run: which driver files an image holds,
// one DOS path a line.
int ListDriversInImage(const std::string& path) {
  for (const std::string& found : qor::DriversInImage(*qor::MakePageFileServices(), path))
    std::printf("%s\n", found.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  qor::SystemServices system{qor::OpenPageTerminal, qor::MakePageFileServices, {}};
  bool listing = arguments.size() == 2 && arguments[0] == "--drivers-in";
  int exitCode = listing ? ListDriversInImage(std::string(arguments[1])) : qor::SetupMain(arguments, system);
  PageRunEnded(exitCode);
  return exitCode;
}
