// The message row: what the current item's values mean, with a colour legend for colour items.
#pragma once

#include <cstdint>

#include "console/Console.h"

namespace hueza {

void DrawHelpLine(Console& con, uint8_t kind);
void DrawColorLegend(Console& con);

}  // namespace hueza
