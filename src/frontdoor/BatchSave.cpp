/*
 * Turns the end of a save into one error line and an exit status. A written save is silent and
 * gives 0; otherwise a refusal by the disk image is asked for first, as it explains more than the
 * save's own result. The remaining ends are then told apart in turn.
 */
#include "frontdoor/BatchSave.h"

#include <algorithm>
#include <ostream>

#include "platform/pc98/HostWords.h"

namespace hueza {

int ReportSave(const SaveResult& saved, const Target& target, std::ostream& err) {
    if (saved.end == SaveEnd::Written) return 0;
    // The image refused it: read-only, changed or replaced under HUEZA, damaged where it would go.
    if (const std::string refusal = target.WriteRefusal(); !refusal.empty()) {
        err << refusal;
        // Error 0 would read as success, so a refusal without a DOS error gives 1, and so does a
        // damaged target.
        return saved.error == 0 || target.Damaged() ? 1 : std::min<int>(saved.error, 255);
    }
    err << "hueza: " << ShownName(target.argument) << ": ";
    if (saved.end == SaveEnd::NotOpened) {
        err << Tr("cannot be opened for writing; nothing was written") << "\n";
        return 1;
    }
    if (saved.end == SaveEnd::NotTheTarget) {
        err << Tr("is no longer the file that was read (its length or version changed); it is left alone") << "\n";
        return 1;
    }
    if (saved.end == SaveEnd::NotClosed) {
        err << Tr("the new bytes were written and read back, but the close failed (DOS error %s); they were not put "
                  "back, and the disk may not hold them all",
                  std::to_string(saved.error))
            << "\n";
    } else if (saved.error == SharingViolationError) {
        err << Tr("in use by another HUEZA saving it; nothing was written") << "\n";
    } else {
        err << Tr("the save failed (DOS error %s); its old bytes were put back", std::to_string(saved.error)) << "\n";
    }
    // NotClosed and DosError both arrive here; a number above 255 is capped, so 300 gives 255.
    return std::min<int>(saved.error, 255);  // as DOS hands a status on
}

}  // namespace hueza
