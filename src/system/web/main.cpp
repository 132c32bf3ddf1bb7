// qor-setup in a web page: the program as it runs in a terminal, its screen
// the page's terminal and its files those the user opened in the page.
#include <string_view>
#include <vector>

#include "cli/setup_main.h"
#include "system/web/page_file_services.h"
#include "system/web/page_terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  qor::SystemServices system{qor::OpenPageTerminal, qor::MakePageFileServices, {}};
  return qor::SetupMain(arguments, system);
}
