/*
 * Turns DOS console bytes into cells of the text screen and reads the cells back as Shift-JIS. Out
 * offers each byte to the escape parser first; a byte it does not take completes a held lead byte,
 * acts as a control or goes to PutCell, which advances, wraps and scrolls. The lead byte, escape
 * state and parameters outlive a call, so a character or sequence may arrive in pieces. The two
 * halves of a wide character stay side by side in one row, so whatever overwrites or erases one
 * half must blank the other.
 */
#include "platform/pc98/TextScreen.h"

#include <algorithm>
#include <vector>

namespace hueza {

namespace {

// A missing number comes out as -1, so callers can tell it from a typed 0: "5;;3" gives 5, -1, 3.
// Characters other than digits and semicolons are skipped.
std::vector<int> Params(const std::string& text) {
    std::vector<int> out;
    int value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            // The cap keeps a long run of digits from overflowing the int.
            if (value > 9999) value = 9999;
        } else if (c == ';') {
            out.push_back(value);
            value = -1;
        }
    }
    // Pushed even for empty text, so the result has at least one element and p[0] can be read
    // unchecked.
    out.push_back(value);
    return out;
}

// Cells of NEC rows 9-11 are one cell wide although their code has two bytes.
bool IsHalfWidthCode(uint8_t low) { return (low & 0x7F) >= 0x09 && (low & 0x7F) <= 0x0B; }

// Bit 7 of the low byte marks the right half. A zero high byte means a single-byte character,
// which has no halves.
bool IsTwoCellHalf(uint16_t code, bool right) {
    const uint8_t low = static_cast<uint8_t>(code & 0xFF);
    if ((code >> 8) == 0 || IsHalfWidthCode(low)) return false;
    return ((low & 0x80) != 0) == right;
}

}  // namespace

bool IsHalfWidthDouble(uint8_t lead, uint8_t trail) {
    const unsigned code = lead * 256u + trail;
    return code >= 0x8540 && code <= 0x869E;
}

// Each lead byte covers two JIS rows, and trails from 9Fh belong to the second. 82A0h: the lead
// gives 23h, the trail raises it to 24h and becomes 22h, so the result is 2422h. The caller must
// pass a valid pair.
uint16_t SjisToJis(uint8_t lead, uint8_t trail) {
    unsigned a = lead >= 0xE0 ? lead - 0x40u : lead;
    a = (a - 0x81u) * 2u + 0x21u;
    unsigned b = trail;
    if (b >= 0x9F) {
        a += 1;
        b = b - 0x9Fu + 0x21u;
    } else {
        b = b - 0x40u + 0x21u;
        // Trail 7Fh is not used, so the trails above it sit one place too high.
        if (trail >= 0x80) b -= 1;
    }
    return static_cast<uint16_t>((a << 8) | (b & 0xFF));
}

void JisToSjis(uint16_t jis, uint8_t& lead, uint8_t& trail) {
    const unsigned j1 = jis >> 8, j2 = jis & 0xFFu;
    lead = static_cast<uint8_t>((j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0));
    if (j1 & 1u) {
        trail = static_cast<uint8_t>(j2 + (j2 >= 0x60 ? 0x20 : 0x1F));
    } else {
        trail = static_cast<uint8_t>(j2 + 0x7E);
    }
}

void TextScreen::Clear() {
    // Blanks take the current attribute, unlike the row that Scroll opens, which gets the power-on
    // one.
    for (Cell& c : cells_) c = Cell{0x20, attribute_};
    cursorColumn_ = 0;
    cursorRow_ = 0;
    // Stops the copy to the line sink until StartLineStream.
    cleared_ = true;
}

void TextScreen::MoveCursor(int column, int row) {
    cursorColumn_ = column;
    cursorRow_ = row;
}

void TextScreen::WriteAttributeByte(uint16_t offset, uint8_t value) {
    // Attributes lie at even offsets, two bytes to a cell: offset 162 is cell 81, the second
    // column of the second row. Odd offsets and those past the screen are ignored.
    if (offset % 2 == 0 && offset / 2 < cells_.size()) cells_[offset / 2u].attr = value;
}

void TextScreen::Scroll() {
    std::move(cells_.begin() + ScreenColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - ScreenColumns, cells_.end(), Cell{0x20, PowerOnAttribute});
}

void TextScreen::LineFeed() {
    if (cursorRow_ + 1 < ScreenRows) {
        ++cursorRow_;
    } else {
        Scroll();
    }
}

void TextScreen::PutCell(uint16_t code) {
    // Writing over one half of a two-cell character blanks its other half, as the console does.
    Cell& cell = CellAt(cursorColumn_, cursorRow_);
    if (IsTwoCellHalf(cell.code, true) && cursorColumn_ > 0) CellAt(cursorColumn_ - 1, cursorRow_).code = 0x20;
    if (IsTwoCellHalf(cell.code, false) && cursorColumn_ + 1 < ScreenColumns)
        CellAt(cursorColumn_ + 1, cursorRow_).code = 0x20;
    cell = Cell{code, attribute_};
    // The wrap comes at once, not with the next character, so filling the bottom right cell
    // scrolls the screen.
    if (++cursorColumn_ >= ScreenColumns) {
        cursorColumn_ = 0;
        LineFeed();
    }
}

void TextScreen::PutDoubleByte(uint8_t lead, uint8_t trail) {
    const uint16_t jis = SjisToJis(lead, trail);
    // The VRAM word holds the JIS row less 20h in its low byte and the second JIS byte in its high
    // byte: 2422h becomes 2204h, and its right half 2284h.
    const uint16_t word = static_cast<uint16_t>((((jis >> 8) - 0x20) & 0x7F) | ((jis & 0xFF) << 8));
    if (IsHalfWidthDouble(lead, trail)) {
        PutCell(word);
        return;
    }
    if (cursorColumn_ == ScreenColumns - 1) {  // a two-cell character does not split across rows
        cursorColumn_ = 0;
        LineFeed();
    }
    PutCell(word);
    PutCell(static_cast<uint16_t>(word | 0x80));
}

// Takes the byte when an escape sequence is being read.
bool TextScreen::InEscape(uint8_t c) {
    if (escapeState_ == 1) {
        escapeState_ = 0;
        if (c == '[') {
            escapeState_ = 2;
            escapeParams_.clear();
        } else if (c == '*') {
            Clear();
        }
        // The byte after ESC is consumed even when it means nothing here.
        return true;
    }
    if (escapeState_ == 2) {
        if (c >= 0x40 && c <= 0x7E) {
            escapeState_ = 0;
            // The state is already back to 0, so the next byte is ordinary output.
            EscapeSequence(c);
        } else if (escapeParams_.size() < 32) {
            // Past 32 characters the rest is dropped, but the sequence still runs to its final
            // byte, so none of it reaches the screen.
            escapeParams_ += static_cast<char>(c);
        }
        return true;
    }
    return false;
}

void TextScreen::Out(uint8_t c) {
    if (InEscape(c)) return;
    const bool streaming = !cleared_ && lineSink_;
    if (leadByte_ != 0) {
        const uint8_t lead = leadByte_;
        // Cleared before the trail is checked: a byte that is no trail leaves a blank for the lost
        // lead and is then handled in its own right below.
        leadByte_ = 0;
        if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC)) {
            PutDoubleByte(lead, c);
            if (streaming) {
                // The lead was held back until now, so the sink receives only whole pairs.
                lineSink_(lead);
                lineSink_(c);
            }
            return;
        }
        PutCell(' ');  // a lead byte without its trail
    }
    // Cases that break also pass their byte to the line sink; those that return keep it from the
    // sink.
    switch (c) {
        case 0x07: ++bells_; break;
        case 0x08:
            if (cursorColumn_ > 0) --cursorColumn_;
            break;
        case 0x09: cursorColumn_ = std::min(ScreenColumns - 1, (cursorColumn_ / 8 + 1) * 8); break;
        case 0x0A: LineFeed(); break;
        case 0x0B:
            if (cursorRow_ > 0) --cursorRow_;
            return;
        case 0x0C:
            if (cursorColumn_ < ScreenColumns - 1) ++cursorColumn_;
            return;
        case 0x0D: cursorColumn_ = 0; break;
        case 0x1A: Clear(); return;
        case 0x1B: escapeState_ = 1; return;
        case 0x1E: cursorColumn_ = cursorRow_ = 0; return;
        default:
            if (c < 0x20) return;
            if (IsSjisLead(c)) {
                leadByte_ = c;
                return;
            }
            PutCell(c);
    }
    if (streaming) lineSink_(c);
}

void TextScreen::EscapeSequence(uint8_t final) {
    const bool private_ = !escapeParams_.empty() && escapeParams_[0] == '>';
    const std::vector<int> p = Params(private_ ? escapeParams_.substr(1) : escapeParams_);
    const int first = p[0];
    // A missing or zero parameter counts as 1, so ESC[H goes to the top left and ESC[A moves up
    // one row.
    auto count = [&](size_t i) { return i < p.size() && p[i] > 0 ? p[i] : 1; };
    switch (final) {
        case 'h':
        case 'l':
            // The sense is reversed: h hides the cursor and l shows it.
            if (private_ && first == 5) cursorShown_ = final == 'l';
            break;
        case 'H':
        case 'f':
            // Positions are 1-based and clamped: ESC[30;5H ends at row 24, column 4, counted from
            // 0.
            cursorRow_ = std::clamp(count(0), 1, ScreenRows) - 1;
            cursorColumn_ = std::clamp(count(1), 1, ScreenColumns) - 1;
            break;
        case 'A': cursorRow_ = std::max(0, cursorRow_ - count(0)); break;
        case 'B': cursorRow_ = std::min(ScreenRows - 1, cursorRow_ + count(0)); break;
        case 'C': cursorColumn_ = std::min(ScreenColumns - 1, cursorColumn_ + count(0)); break;
        case 'D': cursorColumn_ = std::max(0, cursorColumn_ - count(0)); break;
        case 'J':
            if (first == 2) Clear();
            break;
        case 'K':
            // From a right half the whole character goes, as when writing over one.
            if (IsTwoCellHalf(CellAt(cursorColumn_, cursorRow_).code, true) && cursorColumn_ > 0)
                CellAt(cursorColumn_ - 1, cursorRow_).code = 0x20;
            for (int col = cursorColumn_; col < ScreenColumns; ++col) CellAt(col, cursorRow_) = Cell{0x20, attribute_};
            break;
        case 'm':
            if (!private_) Sgr();
            break;
        default: break;
    }
}

// Applies the numbers from left to right, so a reset undoes those before it. Colours replace bits
// 5-7 and set the show bit; the mask 1Eh keeps blink, reverse, underline and vertical line. From
// E1h, 31 gives 41h and 41 gives 45h; a later 32 gives 85h, still reversed.
void TextScreen::Sgr() {
    static const uint8_t colorBits[8] = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0};  // 30..37
    static const uint8_t altBits[7] = {0x40, 0x20, 0x60, 0x80, 0xC0, 0xA0, 0xE0};          // 17..23
    for (int n : Params(escapeParams_)) {
        if (n <= 0) {
            attribute_ = PowerOnAttribute;
        } else if (n >= 30 && n <= 37) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x1E) | colorBits[n - 30] | 0x01);
        } else if (n >= 40 && n <= 47) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x1E) | colorBits[n - 40] | 0x05);
        } else if (n >= 17 && n <= 23) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x1E) | altBits[n - 17] | 0x01);
        } else if (n == 7) {
            attribute_ |= 0x04;
        } else if (n == 5) {
            attribute_ |= 0x02;
        } else if (n == 4) {
            attribute_ |= 0x08;
        } else if (n == 2) {
            attribute_ |= 0x10;
        } else if (n == 8 || n == 16) {
            // Hides the text but keeps its colour; the next colour number shows it again.
            attribute_ &= 0xFE;
        } else if (n != 1) {
            // An unknown number resets the attribute like 0; only 1 leaves it as it is.
            attribute_ = PowerOnAttribute;
        }
    }
}

// Undoes the packing of PutDoubleByte: 2204h becomes 2422h, then 82A0h.
std::string TextScreen::CellText(int column, int row) const {
    const uint16_t code = At(column - 1, row - 1).code;
    const uint8_t low = static_cast<uint8_t>(code & 0xFF), high = static_cast<uint8_t>(code >> 8);
    if (high == 0) return std::string(1, static_cast<char>(low));
    if ((low & 0x80) && !IsHalfWidthCode(low)) return {};
    uint8_t lead = 0, trail = 0;
    JisToSjis(static_cast<uint16_t>((((low & 0x7F) + 0x20) << 8) | high), lead, trail);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

// A range that starts on a right half leaves that character out; one that ends on a left half
// includes it whole.
std::string TextScreen::RowText(int row, int first, int last) const {
    std::string out;
    for (int col = first; col <= last; ++col) out += CellText(col, row);
    return out;
}

}  // namespace hueza
