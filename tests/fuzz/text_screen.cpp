// The text screen's console output parser on any bytes, with attribute writes and cursor moves
// between them: the cursor stays on the screen and a two-cell character always has both halves.
#include <string>

#include "Input.h"
#include "platform/pc98/TextScreen.h"

using namespace hueza;
using hueza::fuzz::Fail;
using hueza::fuzz::Input;

namespace {

// The low seven bits are tested without bit 7, which marks the right half, so both halves of a
// character get the same answer: 2304h and 2384h are two-cell, 2309h is not.
bool TwoCell(uint16_t code) { return (code >> 8) != 0 && ((code & 0x7F) < 0x09 || (code & 0x7F) > 0x0B); }

void Check(const TextScreen& t) {
    if (t.CursorColumn() < 0 || t.CursorColumn() >= ScreenColumns || t.CursorRow() < 0 || t.CursorRow() >= ScreenRows)
        Fail("cursor");
    for (int row = 0; row < ScreenRows; ++row)
        for (int col = 0; col < ScreenColumns; ++col) {
            const uint16_t code = t.At(col, row).code;
            if (!TwoCell(code)) continue;
            const bool right = (code & 0x80) != 0;
            // A left half 2304h at column 5 needs 2384h at column 6, and the reverse; halves that
            // match nothing, or lie past the row's end, fail.
            const int other = right ? col - 1 : col + 1;
            const std::string where = std::to_string(col + 1) + "," + std::to_string(row + 1);
            if (other < 0 || other >= ScreenColumns) Fail("half at the edge", where);
            const uint16_t partner = t.At(other, row).code;
            if (partner != (right ? (code & ~0x80) : (code | 0x80))) Fail("half without its other half", where);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    TextScreen t;
    while (!in.Empty()) {
        switch (in.Below(8)) {
            case 0: {
                // Taken in its own statement because C++ leaves the order of evaluating arguments
                // open, and the same input must replay the same steps.
                const uint16_t offset = in.Word() % 4096;
                t.WriteAttributeByte(offset, in.Byte());
                break;
            }
            case 1: {
                const auto column = static_cast<int>(in.Below(ScreenColumns));
                t.MoveCursor(column, static_cast<int>(in.Below(ScreenRows)));
                break;
            }
            default:
                // One to 16 bytes at a time, so a move or an attribute write can fall in the
                // middle of a sequence or character.
                for (char c : in.Bytes(in.Below(16) + 1)) t.Out(static_cast<uint8_t>(c));
        }
        Check(t);
        // The text is dropped; the call only exercises reading the cursor's row, which RowText
        // counts from 1.
        t.RowText(t.CursorRow() + 1);
    }
    return 0;
}
