#pragma once
// What an error number of the C library means for the file named before it.
#include <string>

namespace qor {

// Plain lower-case words that follow the file's name ("no such file",
// "permission denied", "is a folder"); the library's own message for the rest.
std::string ErrorWords(int error);

}  // namespace qor
