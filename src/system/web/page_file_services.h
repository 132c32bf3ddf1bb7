#pragma once
// Files as the page has them: each one the user opened (a File, with a handle
// to write it in place where the browser gives one), read lazily slice by
// slice. A save writes in place through the handle, or else makes the file
// anew from slices of the old one and the bytes written, for the page to
// offer as a download.
#include <memory>

#include "files/file_services.h"

namespace qor {

std::unique_ptr<FileServices> MakePageFileServices();

}  // namespace qor
