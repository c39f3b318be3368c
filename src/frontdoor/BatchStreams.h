// What the modes without the screen read and write besides their files, and --diff's statuses.
#pragma once

#include <iosfwd>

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

}  // namespace hueza
