// HUEZA's start: the arguments, the target read and checked, the screen drawn, then the item loop.
#pragma once

#include "console/Console.h"

namespace hueza {

// Runs HUEZA on the console; ends only through the console's Exit.
[[noreturn]] void RunHueza(Console& con);

}  // namespace hueza
