#pragma once
// What an error number of the C library means for the file named before it.
#include <string>

namespace qor {

// Plain lower-case words that follow the file's name ("no such file",
// "permission denied", "is a folder"); the library's own message for the rest.
std::string ErrorWords(int error);

// The library's own message for the error, in lower case ("input/output
// error"), for a device that is no file (the terminal).
std::string SystemErrorWords(int error);

// The words for an error of a step on a file already open (a read, a write,
// a flush, a close): another program's hold on it refuses the open or the
// lock, never these, so EAGAIN here says only that the system could not do
// the step just then.
std::string StepErrorWords(int error);

}  // namespace qor
