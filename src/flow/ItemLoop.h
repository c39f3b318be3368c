// The item loop: the items one at a time to the edit loop, and what its keys ask for carried out.
#pragma once

#include "flow/RunState.h"

namespace hueza {

// Runs from item 0 for the rest of the run; the two answers to the save question end it.
[[noreturn]] void ItemLoop(RunState& run);

}  // namespace hueza
