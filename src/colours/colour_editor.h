#pragma once
#include "core/context.h"

namespace qor {

// The colour editor with its live sample; returns on Esc.
void RunColourEditor(Context& context);

}  // namespace qor
