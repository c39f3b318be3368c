// The item table in the upper box, the colour samples in text attribute memory, and the marks.
#pragma once

#include <cstdint>

#include "console/Console.h"
#include "settings/Settings.h"

namespace hueza {

uint8_t SampleAttribute(uint8_t value);
uint8_t ItemColumn(uint8_t item);  // the first column of the item's label: 7, 31 or 55
uint8_t ItemRow(uint8_t item);     // 4..15
uint8_t MarkColumn(uint8_t item);  // the cell before the label
// The value field: as many digits as the item's maximum has, ending where the table's value ends.
uint8_t FieldWidth(uint8_t itemMax);
uint8_t ValueColumn(uint8_t item);  // the field's first column

void DrawItemTable(Console& con, const ItemValues& values, bool sampleMode);
void DrawColorSample(Console& con, uint8_t item, uint8_t value, bool withMarks);
void DrawFrameMarks(Console& con, uint8_t value);
// The cursor on the item's value field, in its colours: yellow reverse while it is edited, else as
// the rest of the table.
void StartValueField(Console& con, uint8_t item, bool highlighted);
// The item's value in its field, in those colours.
void DrawValueField(Console& con, uint8_t item, uint8_t value, bool highlighted);

}  // namespace hueza
