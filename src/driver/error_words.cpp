#include "driver/error_words.h"

#include <cerrno>
#include <cstring>

namespace qor {

std::string ErrorWords(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file";
    case EISDIR: return "is a folder";
    case ENOTDIR: return "a part of its path is not a folder";
    case EROFS: return "is on a read-only file system";
    case ENOSPC: return "the disk is full";
#ifdef EDQUOT  // where the library knows quotas
    case EDQUOT: return "the disk quota is used up";
#endif
    case ETXTBSY: return "is a program that is running";
    case EIO: return "the disk reported an error";
    // An open that would have to wait for another program to let go of the
    // file (a lease, as file servers hold).
    case EWOULDBLOCK: return "is in use by another program";
    default: break;
  }
  return SystemErrorWords(error);
}

std::string SystemErrorWords(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string StepErrorWords(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK)
    return "the system could not do it just then (resource temporarily unavailable)";
  return ErrorWords(error);
}

}  // namespace qor
