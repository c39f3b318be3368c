// The item table in the upper box, the colour samples in text attribute memory, and the marks.
#pragma once

#include <cstdint>

#include "console/Console.h"
#include "settings/Settings.h"

namespace hueza {

uint8_t SampleAttribute(uint8_t value);
uint8_t ItemColumn(uint8_t item);  // the first column of the item's label: 7, 31 or 55
uint8_t ItemRow(uint8_t item);     // 4..15

void DrawItemTable(Console& con, const ItemValues& values, bool sampleMode);
void DrawColorSample(Console& con, uint8_t item, uint8_t value, bool withMarks);
void DrawFrameMarks(Console& con, uint8_t value);

}  // namespace hueza
