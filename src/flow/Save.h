// Saving: the edited values packed into the image and written over the target's first bytes.
#pragma once

#include "flow/RunState.h"

namespace hueza {

// Returns when the target is saved; a failure ends the run with its report.
void SaveTarget(Program& program);

}  // namespace hueza
