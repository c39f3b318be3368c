// The analog background preview: graphics page 0 filled with palette entry 1, whose levels
// follow the Back colour items.
#pragma once

#include <cstdint>

#include "console/Console.h"
#include "settings/Settings.h"

namespace hueza {

inline constexpr uint8_t BackItem = 18;
inline constexpr uint8_t BackAnalog = 2;

// Sets previewActive from the Back item, and prepares the hidden graphics page when it is analog.
void StartPreview(Console& con, const ItemValues& values, bool& previewActive);
void InitGraphicsMode(Console& con);
void ShowGraphics(Console& con);
void HideGraphics(Console& con);
void SetPreviewColor(Console& con, uint8_t green, uint8_t red, uint8_t blue);
void ClearGraphicsPlanes(Console& con);
// The exit routine's part: planes cleared, display off, digital palette mode.
void EndPreview(Console& con);

}  // namespace hueza
