// The interactive core: one visit to one item, from highlighting its value to leaving it.
#pragma once

#include <cstdint>

#include "flow/Program.h"

namespace hueza {

uint8_t FieldWidth(uint8_t itemMax);
uint8_t StepDown(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax);
uint8_t StepUp(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax);

// Returns with currentItem set to the item to visit next; the two answers to the save question end the run.
void EditItem(Program& program, uint8_t& currentItem, uint8_t& itemMin, uint8_t& itemMax, bool isColorItem);

}  // namespace hueza
