#pragma once
// The driver file's steps through the Win32 file calls.
#include <memory>

#include "files/file_services.h"

namespace qor {

std::unique_ptr<FileServices> MakeWin32FileServices();

}  // namespace qor
