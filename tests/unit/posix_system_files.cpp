/*
 * Supplies POSIX file services as the tests' system file services.
 */
#include "system_files.h"

#include "system/posix/posix_file_services.h"

namespace qor {

std::unique_ptr<FileServices> MakeSystemFileServices() { return MakePosixFileServices(); }

}  // namespace qor
