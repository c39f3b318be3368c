// The analog background preview: graphics page 0 filled with palette entry 1, whose levels
// follow the Back colour items.
#pragma once

#include <cstdint>

#include "console/Console.h"

namespace hueza {

// The analog palette mode with entry 1 selected, page 0 shown and drawn, all of it in entry 1 and
// the display off.
void PrepareGraphicsPage(Console& con);
void InitGraphicsMode(Console& con);
void ShowGraphics(Console& con);
void HideGraphics(Console& con);
void SetPreviewColor(Console& con, uint8_t green, uint8_t red, uint8_t blue);
void ClearGraphicsPlanes(Console& con);
// The exit routine's part: planes cleared, display off, digital palette mode.
void EndPreview(Console& con);

}  // namespace hueza
