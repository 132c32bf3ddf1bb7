#pragma once
// The file services of the system the tests run on.
#include <memory>

#include "files/file_services.h"

namespace qor {

std::unique_ptr<FileServices> MakeSystemFileServices();

}  // namespace qor
