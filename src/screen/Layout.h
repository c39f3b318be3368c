// The static parts of the editor screen: two boxes, the banner and the key guide.
#pragma once

#include <string_view>

#include "console/Console.h"

namespace hueza {

// Three double-byte characters: left end, middle (drawn 35 times), right end.
using FramePattern = std::string_view;

void DrawFrameLine(Console& con, FramePattern pattern);
// Clears and repaints the frame; leaves colour 15, reverse off and the cursor hidden.
void DrawScreen(Console& con);

}  // namespace hueza
