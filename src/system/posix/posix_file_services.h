#pragma once
// The driver file's steps through the POSIX file calls.
#include <memory>

#include "files/file_services.h"

namespace qor {

std::unique_ptr<FileServices> MakePosixFileServices();

}  // namespace qor
