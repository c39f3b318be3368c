// Saving: the edited values packed into the image and written over the target's first bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "flow/RunState.h"

namespace hueza {

// How a save of the target ended: written; refused before a byte was written (the file did not
// open, or another file has taken the target's place and is left as it is); or a DOS error of an
// open that found the file in use, of the write or its read-back (the old bytes put back); or a
// DOS error of the close after a good write and read-back, when nothing is put back any more.
enum class SaveEnd : uint8_t { Written, NotOpened, NotTheTarget, DosError, NotClosed };
struct SaveResult {
    SaveEnd end = SaveEnd::Written;
    uint16_t error = 0;  // the DOS error, for DosError and NotClosed
};

// Writes a packed image over the first bytes of the target at path, if it is still the file read
// last: ESC Y's save, and --apply's. The stamp is kept; after a failed write the old bytes go back.
SaveResult SaveImage(Console& con, std::string_view path, const SettingsImage& image, const TargetBytes& lastRead);
// ESC Y: the edited values packed into the image and saved; returns when the target is saved, and
// a failure ends the run with its report.
void SaveTarget(RunState& run);
}  // namespace hueza
