/*
 * Puts Escaped text in single quotes, so a tab gives '\t'.
 */
#include "text/quoted.h"

namespace qor {

std::string Quoted(std::string_view text) { return "'" + Escaped(text) + "'"; }

}  // namespace qor
