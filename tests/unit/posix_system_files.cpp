#include "system_files.h"

namespace qor {

std::unique_ptr<FileServices> MakeSystemFileServices() { return MakePosixFileServices(); }

}  // namespace qor
