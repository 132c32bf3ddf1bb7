#pragma once
#include "editors/context.h"

namespace qor {

// The colour editor with its live sample; returns on Esc. Changes go straight
// into the block's colours: there is no cancel.
void RunColourEditor(Context& context);

}  // namespace qor
