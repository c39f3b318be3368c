// HUEZA without the screen: a target's settings printed, exported, applied from a QK.CFG and
// compared, for scripts. The same codec, export and save as the editor's, on a headless machine.
#pragma once

#include <iosfwd>
#include <string>
#include <deque>
#include <vector>

#include "frontdoor/CommandLine.h"

namespace hueza {

struct BatchStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool inputClosed = false;  // descriptor 0 was closed when HUEZA started
};

// --diff's statuses, as diff(1) has them: 0 the same, 1 different, 2 trouble.
inline constexpr int Different = 1;
inline constexpr int DiffTrouble = 2;

class HostDos;
struct ImageTarget;

// Carries out --print, --export, --apply or --diff on the host's files, relative paths taken from
// the DOS services' current directory; a FILE that is one of the images is read and written in it.
// The exit status.
int RunBatch(const CommandLine& line, HostDos& dos, BatchStreams streams, std::deque<ImageTarget>* images = nullptr);

}  // namespace hueza
