// Saving: the edited values packed into the image and written over the target's first bytes.
#pragma once

#include <cstdint>

#include "flow/RunState.h"

namespace hueza {

// Returns when the target is saved; a failure ends the run with its report.
void SaveTarget(Program& program);
// Writes the image at offset 0 of an open target, reads it back and sets the stamp back; 0, or the
// DOS error (a write that came short or did not reach the disk is a write fault). On an error the
// file's old bytes are put back and it is closed.
uint16_t WriteTargetImage(Program& program, FileHandle file);

}  // namespace hueza
