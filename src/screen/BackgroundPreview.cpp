/*
 * Carries the analog choice from Start to End, which does nothing when the preview was not active.
 */
#include "screen/BackgroundPreview.h"

namespace hueza {

void BackgroundPreview::Start(Console& con, bool analog) {
    active_ = analog;
    if (!analog) return;
    PrepareGraphicsPage(con);
    shown_ = false;
}

void BackgroundPreview::End(Console& con) {
    if (!active_) return;
    EndPreview(con);
    shown_ = false;
}

}  // namespace hueza
