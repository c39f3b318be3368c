// How --apply reports the save, wherever the target lives.
#pragma once

#include <iosfwd>

#include "flow/Save.h"
#include "frontdoor/Target.h"

namespace hueza {

// The save's end in one line on err, none when it was written; the exit status, as DOS hands a
// status on.
int ReportSave(const SaveResult& saved, const Target& target, std::ostream& err);

}  // namespace hueza
