// The analog background preview as the editor runs it: whether it is active (the Back item is
// analog), whether the graphics are shown, and on which items it shows.
#pragma once

#include <cstdint>

#include "console/Console.h"
#include "console/Preview.h"
#include "settings/Settings.h"

namespace hueza {

class BackgroundPreview {
public:
    bool Active() const { return active_; }
    bool Shown() const { return shown_; }
    // While active it shows on the three level items, and on every item in sample mode.
    bool ShowsOn(uint8_t item, bool sampleMode) const { return active_ && (sampleMode || IsLevelItem(item)); }

    // Active when the background is analog; then graphics page 0 is prepared, hidden. When it is
    // not, the graphics are left as they are.
    void Start(Console& con, bool analog);
    void Show(Console& con) {
        ShowGraphics(con);
        shown_ = true;
    }
    // Hiding graphics that are hidden already changes nothing, so this may come twice.
    void Hide(Console& con) {
        HideGraphics(con);
        shown_ = false;
    }
    // Shown or hidden as the item and sample mode say.
    void Follow(Console& con, uint8_t item, bool sampleMode) {
        if (ShowsOn(item, sampleMode)) {
            Show(con);
        } else {
            Hide(con);
        }
    }
    // Hidden on a move from an item it shows on to one it does not.
    void Leave(Console& con, uint8_t item, uint8_t next, bool sampleMode) {
        if (ShowsOn(item, sampleMode) && !ShowsOn(next, sampleMode)) Hide(con);
    }
    // Hidden where it shows on the item: before the save question.
    void HideOn(Console& con, uint8_t item, bool sampleMode) {
        if (ShowsOn(item, sampleMode)) Hide(con);
    }
    // Out of sample mode it goes; the next visit shows it again where it shows.
    void SampleModeChanged(Console& con, bool sampleMode) {
        if (!sampleMode && active_) Hide(con);
    }
    // The exit's part while it is active: planes cleared, display off, digital palette mode.
    void End(Console& con);

private:
    bool active_ = false;
    bool shown_ = false;
};

}  // namespace hueza
