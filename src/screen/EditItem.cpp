/*
 * Runs one visit to an item as a loop over keys, working on a copy of its value. Step keys go
 * through Visit::Step, which takes the neighbouring value from StepDown or StepUp and redraws what
 * depends on it. A command key or a leaving key ends the loop, and the edited copy goes back in
 * the result. During the visit the shared values change only when Back crosses analog.
 */
#include "screen/EditItem.h"

#include "console/KeyCodes.h"
#include "console/Preview.h"
#include "screen/ItemTable.h"

namespace hueza {

namespace {

// Target colour 7 without effects: a sample painted in it is no sample.
constexpr uint8_t PlainWhite = 7;

bool LeavesToPrevious(uint8_t key) { return key == KeyCode::Previous || key == KeyCode::PreviousAlt; }
bool LeavesToNext(uint8_t key) { return key == KeyCode::Next || key == KeyCode::NextAlt || key == KeyCode::Return; }

// The command a key asks for; false for every other key.
bool CommandOf(uint8_t key, EditRequest& request) {
    switch (key) {
        case KeyCode::SampleMode: request = EditRequest::SampleMode; return true;
        case KeyCode::Companion: request = EditRequest::Companion; return true;
        case KeyCode::Editor: request = EditRequest::Editor; return true;
        case KeyCode::Export: request = EditRequest::Export; return true;
        default: return false;
    }
}

// The level being edited goes into the palette at once.
void ShowLevels(Console& con, const ItemValues& v, uint8_t item, uint8_t level) {
    // The edited level is not in v yet, so it replaces the stored one: on Red at 9, green and blue
    // come from v and red is 9.
    uint8_t green = v[Item::Green], red = v[Item::Red], blue = v[Item::Blue];
    if (item == Item::Green) green = level;
    if (item == Item::Red) red = level;
    if (item == Item::Blue) blue = level;
    SetPreviewColor(con, green, red, blue);
}

struct Visit {
    Console& con;
    uint8_t item;
    const ItemFacts& facts;
    ItemValues& values;
    bool sampleMode;
    BackgroundPreview& preview;

    void Begin(uint8_t value) const {
        if (facts.isColorItem) DrawColorSample(con, item, value, true);
        // The palette is set before the graphics appear, so they do not come up in earlier
        // colours.
        if (preview.ShowsOn(item, sampleMode)) {
            SetPreviewColor(con, values[Item::Green], values[Item::Red], values[Item::Blue]);
            preview.Show(con);
        }
        DrawValueField(con, item, value, true);
    }

    uint8_t Step(uint8_t value, bool down) const {
        value = down ? StepDown(item, value, facts.itemMin, facts.itemMax)
                     : StepUp(item, value, facts.itemMin, facts.itemMax);
        StartValueField(con, item, true);
        // Start comes first, since Follow asks whether the preview is active. On leaving analog,
        // Start only clears that state; Follow then finds nothing to show and hides the graphics.
        // A step between two other values touches neither.
        if (item == Item::Back && ((values[Item::Back] == BackAnalog) != (value == BackAnalog))) {
            values[Item::Back] = value;
            preview.Start(con, value == BackAnalog);
            preview.Follow(con, item, sampleMode);
        }
        con.WriteNumber(value, FieldWidth(facts.itemMax));
        // This follows the number because for Frame it moves the cursor to the marks and turns the
        // highlight off.
        if (facts.isColorItem) DrawColorSample(con, item, value, true);
        if (IsLevelItem(item) && preview.ShowsOn(item, sampleMode)) ShowLevels(con, values, item, value);
        return value;
    }
};

}  // namespace

// Frame steps between 15 and 72 in one go: the values between are never offered.
uint8_t StepDown(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax) {
    // 72 becomes 16 here and 15 on the next line. At the minimum the value wraps to the maximum.
    if (item == Item::Frame && value == 72) value = 16;
    value = value > itemMin ? static_cast<uint8_t>(value - 1) : itemMax;
    // Display mode has no 4, so 5 steps down to 3.
    if (item == Item::DisplayMode && value == 4) value = 3;
    return value;
}

uint8_t StepUp(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax) {
    // 15 becomes 71 here and 72 on the next line.
    if (item == Item::Frame && value == 15) value = 71;
    value = value < itemMax ? static_cast<uint8_t>(value + 1) : itemMin;
    if (item == Item::DisplayMode && value == 4) value = 5;
    return value;
}

EditResult EditItem(Console& con, uint8_t item, ItemValues& values, bool sampleMode, BackgroundPreview& preview) {
    const Visit visit{con, item, Items[item], values, sampleMode, preview};
    uint8_t editValue = values[item];
    visit.Begin(editValue);
    for (;;) {
        const uint8_t key = Console::UpperCase(con.ReadKey());
        EditRequest command{};
        if (CommandOf(key, command)) return {command, editValue};
        if (LeavesToPrevious(key) || LeavesToNext(key) || key == KeyCode::Escape) {
            // Without marks, so Frame's dashes stay as the last step drew them.
            if (visit.facts.isColorItem && !sampleMode) DrawColorSample(con, item, PlainWhite, false);
            const EditRequest request = key == KeyCode::Escape  ? EditRequest::Quit
                                        : LeavesToPrevious(key) ? EditRequest::Previous
                                                                : EditRequest::Next;
            return {request, editValue};
        }
        // Space counts as a step up; a key not handled here or above changes nothing and the loop
        // reads on.
        if (key == KeyCode::StepDown || key == KeyCode::StepUp || key == KeyCode::Space)
            editValue = visit.Step(editValue, key == KeyCode::StepDown);
    }
}

}  // namespace hueza
