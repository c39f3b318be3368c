// --export: QK.CFG written from a target, to standard output, to OUT, or beside the target as
// [F] writes it (inside the image when the target is in one), never over the target or its image.
#pragma once

#include "frontdoor/BatchStreams.h"
#include "frontdoor/BatchTargets.h"
#include "frontdoor/CommandLine.h"

namespace hueza {

// The exit status, after the line that says why where nothing was written.
int Export(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, const Target& opened,
           disk::ImageSource& images);

}  // namespace hueza
