// HUEZA's start: the arguments, the target read and checked, the screen drawn, then the item loop.
#pragma once

#include <string_view>

#include "console/Console.h"

namespace hueza {

// The target when no file is named.
inline constexpr std::string_view DefaultTargetPath = "QK98.COM";

// Runs HUEZA on the console; ends only through the console's Exit.
[[noreturn]] void RunHueza(Console& con);

}  // namespace hueza
