#pragma once
// The terminal inside the web page, as the program's screen: its bytes go to
// the page's terminal, its keys come from it, and the wait for a key hands
// control back to the page until one arrives.
#include <memory>
#include <string>

#include "cli/setup_main.h"
#include "screen/platform.h"

namespace qor {

std::unique_ptr<Platform> OpenPageTerminal(const ScreenRequest& request, std::string& whyNot);

}  // namespace qor
