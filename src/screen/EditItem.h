// The interactive core: one visit to one item, from highlighting its value to the key that ends it.
#pragma once

#include <cstdint>

#include "console/Console.h"
#include "screen/BackgroundPreview.h"
#include "settings/Settings.h"

namespace hueza {

// What the key that ended the visit asks for.
enum class EditRequest : uint8_t { Previous, Next, Quit, Export, Editor, Companion, SampleMode };

struct EditResult {
    EditRequest request;
    uint8_t value;  // the item's value as edited; storing it is the caller's
};

uint8_t StepDown(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax);
uint8_t StepUp(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax);

// Highlights the item's value and steps it with the keys until one leaves the item or asks for a
// command. The colour sample and the preview follow every step; the Back item's value is stored the
// moment it crosses analog, which starts or ends the preview. A key that leaves takes the item's
// sample away outside sample mode; the field stays highlighted until the caller redraws it.
EditResult EditItem(Console& con, uint8_t item, ItemValues& values, bool sampleMode, BackgroundPreview& preview);

}  // namespace hueza
