/*
 * Provides the Win32 file services as the system file services for the unit tests.
 */
#include "system/windows/win32_file_services.h"
#include "system_files.h"

namespace qor {

std::unique_ptr<FileServices> MakeSystemFileServices() { return MakeWin32FileServices(); }

}  // namespace qor
