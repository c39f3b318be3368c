// HUEZA without the screen: a target's settings printed, exported, applied from a QK.CFG and
// compared, for scripts. The same codec, export and save as the editor's, on a headless machine.
#pragma once

#include <string>
#include <vector>

#include "frontdoor/BatchStreams.h"
#include "frontdoor/CommandLine.h"

namespace hueza {

class HostDos;
namespace disk {
class ImageSource;
}

// Carries out --print, --export, --apply or --diff on the host's files, relative paths taken from
// the DOS services' current directory; a FILE inside a disk image is read and written in it, the
// image opened through images (the host's own, or the page's). The exit status.
int RunBatch(const CommandLine& line, HostDos& dos, BatchStreams streams, disk::ImageSource& images);

}  // namespace hueza
