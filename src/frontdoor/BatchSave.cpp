#include "frontdoor/BatchSave.h"

#include <algorithm>
#include <ostream>

namespace hueza {

int ReportSave(const SaveResult& saved, const Target& target, std::ostream& err) {
    if (saved.end == SaveEnd::Written) return 0;
    // The image refused it: read-only, changed or replaced under HUEZA, damaged where it would go.
    if (const std::string refusal = target.WriteRefusal(); !refusal.empty()) {
        err << refusal;
        return saved.error == 0 || target.Damaged() ? 1 : std::min<int>(saved.error, 255);
    }
    err << "hueza: " << ShownName(target.argument) << ": ";
    if (saved.end == SaveEnd::NotOpened) {
        err << "cannot be opened for writing; nothing was written\n";
        return 1;
    }
    if (saved.end == SaveEnd::NotTheTarget) {
        err << "is no longer the file that was read (its length or version changed); it is left alone\n";
        return 1;
    }
    if (saved.end == SaveEnd::NotClosed) {
        err << "the new bytes were written and read back, but the close failed (DOS error " << saved.error
            << "); they were not put back, and the disk may not hold them all\n";
    } else if (saved.error == SharingViolationError) {
        err << "in use by another HUEZA saving it; nothing was written\n";
    } else {
        err << "the save failed (DOS error " << saved.error << "); its old bytes were put back\n";
    }
    return std::min<int>(saved.error, 255);  // as DOS hands a status on
}

}  // namespace hueza
