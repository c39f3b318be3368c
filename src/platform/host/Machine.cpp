/*
 * Models a PC-98's text screen, keyboard and graphics in memory, driven by the interrupts, port
 * writes and segment writes a program makes. Console bytes run through a small state machine into
 * cells at the cursor, while queued keys leave as bytes by way of redefinable key tables. Port
 * writes set the palette mode and colours that decide how plane bits read back as dots. A held
 * lead byte or unfinished escape sequence lives on between calls, so console bytes have to arrive
 * in order. The hardware entry points can also log what passes through them.
 */
#include "platform/host/Machine.h"

#include <algorithm>
#include <cstring>

namespace hueza {

namespace {

constexpr uint16_t TextAttributeSegment = 0xA200;
// The position in this list is the plane number, which is also the bit that DotIndex sets for the
// plane.
constexpr uint16_t PlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};

// Bytes a definition sends: "0, code" for a key with no character, else up to the first 00h.
std::vector<uint8_t> DefinitionBytes(const uint8_t* def, size_t size) {
    std::vector<uint8_t> out;
    // The leading 00h would end the loop below at once, so this form is handled first. A
    // definition that starts with two zeros yields nothing.
    if (size > 1 && def[0] == 0 && def[1] != 0) return {0, def[1]};
    for (size_t i = 0; i < size && def[i] != 0; ++i) out.push_back(def[i]);
    return out;
}

// The 16 bytes are FEh, five bytes of label and up to nine of sequence, so the last byte stays 00h
// as a terminator. The label must have at least five characters, because five are copied without
// looking at its length.
void SetFunctionKey(std::array<uint8_t, 16>& key, const char* label, const char* sequence) {
    key.fill(0);
    key[0] = 0xFE;
    std::memcpy(&key[1], label, 5);
    std::memcpy(&key[6], sequence, std::min<size_t>(std::strlen(sequence), 9));
}

// A missing number is given as -1, so "5;;3" becomes 5, -1, 3 and an empty text becomes a single
// -1. The result therefore has at least one element, which EscapeSequence relies on. Characters
// other than digits and semicolons are skipped.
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
    out.push_back(value);
    return out;
}

}  // namespace

// These codes convert to JIS rows 29h to 2Bh, the characters that take one cell although they have
// two bytes.
bool IsHalfWidthDouble(uint8_t lead, uint8_t trail) {
    const unsigned code = lead * 256u + trail;
    return code >= 0x8540 && code <= 0x869E;
}

// Each lead byte covers two JIS rows, and a trail from 9Fh up selects the second. For 82h A0h the
// row starts as 23h, becomes 24h, and the trail becomes 22h, giving 2422h. The pair must already
// be a valid one, since nothing is checked here.
uint16_t SjisToJis(uint8_t lead, uint8_t trail) {
    // Leads from E0h follow directly on 9Fh once 40h is taken off, closing the gap between the two
    // lead ranges.
    unsigned a = lead >= 0xE0 ? lead - 0x40u : lead;
    a = (a - 0x81u) * 2u + 0x21u;
    unsigned b = trail;
    if (b >= 0x9F) {
        a += 1;
        b = b - 0x9Fu + 0x21u;
    } else {
        b = b - 0x40u + 0x21u;
        // Trail 7Fh is not used in Shift JIS, so the values above it move down by one.
        if (trail >= 0x80) b -= 1;
    }
    return static_cast<uint16_t>((a << 8) | (b & 0xFF));
}

// The inverse of SjisToJis: 2422h has an even row, so the lead is 12h + 70h = 82h and the trail
// 22h + 7Eh = A0h. Odd rows use the lower trails and step over 7Fh.
void JisToSjis(uint16_t jis, uint8_t& lead, uint8_t& trail) {
    const unsigned j1 = jis >> 8, j2 = jis & 0xFFu;
    lead = static_cast<uint8_t>((j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0));
    if (j1 & 1u) {
        trail = static_cast<uint8_t>(j2 + (j2 >= 0x60 ? 0x20 : 0x1F));
    } else {
        trail = static_cast<uint8_t>(j2 + 0x7E);
    }
}

Machine::Machine() {
    for (auto& p : planes) p.assign(PlaneBytes, 0);
    ResetKeyDefinitions();
}

void Machine::ResetKeyDefinitions() {
    static const char* const labels[10] = {" C1  ", " CU  ", " CA  ", " S1  ", " SU  ",
                                           "VOID ", "NWL  ", "INS  ", "REP  ", " ^Z  "};
    static const char letters[10] = {'S', 'T', 'U', 'V', 'W', 'E', 'J', 'P', 'Q', 'Z'};
    static const char* const shiftLabels[10] = {"dir a", "dir b", "copy ", "del  ", "ren  ",
                                                "chkda", "chkdb", "type ", "date ", "time "};
    static const char* const shiftSequences[10] = {"dir a:\r", "dir b:\r", "copy ", "del ", "ren ",
                                                   "chkdsk a:\r", "chkdsk b:\r", "type ", "date\r", "time\r"};
    // Entries 0 to 9 are the plain keys and 10 to 19 the shifted ones, the same numbering
    // KeyDecoder uses when it makes a function key.
    for (int i = 0; i < 10; ++i) {
        const char sequence[3] = {0x1B, letters[i], 0};
        SetFunctionKey(functionKeys[static_cast<size_t>(i)], labels[i], sequence);
        SetFunctionKey(functionKeys[static_cast<size_t>(10 + i)], shiftLabels[i], shiftSequences[i]);
    }
    // The order of these rows is an interface: KeyDefinitionService reaches them as keys 15h to
    // 1Fh, and NextKeyByte uses the key's value as the index.
    const std::array<std::array<uint8_t, 6>, EditingKeyCount> editing = {{
        {0, 0, 0, 0, 0, 0},           // ROLL UP
        {0, 0, 0, 0, 0, 0},           // ROLL DOWN
        {0x1B, 0x50, 0, 0, 0, 0},     // INS
        {0x1B, 0x44, 0, 0, 0, 0},     // DEL
        {0x0B, 0, 0, 0, 0, 0},        // up
        {0x08, 0, 0, 0, 0, 0},        // left
        {0x0C, 0, 0, 0, 0, 0},        // right
        {0x0A, 0, 0, 0, 0, 0},        // down
        {0x1A, 0, 0, 0, 0, 0},        // HOME/CLR
        {0, 0, 0, 0, 0, 0},           // HELP
        {0x1E, 0, 0, 0, 0, 0},        // SHIFT+HOME/CLR
    }};
    editingKeys = editing;
}

// ---------------------------------------------------------------- text screen

void Machine::ClearText() {
    for (Cell& c : text) c = Cell{0x20, attribute};
    cursorColumn = 0;
    cursorRow = 0;
    // From here on ConsoleOut no longer passes its bytes to lineSink.
    cleared = true;
}

void Machine::Scroll() {
    // Moves each row up by one. The destination lies before the source, so the overlapping move is
    // sound; the new bottom row gets the default attribute E1h, not the current one.
    std::move(text.begin() + ScreenColumns, text.end(), text.begin());
    std::fill(text.end() - ScreenColumns, text.end(), Cell{0x20, 0xE1});
}

void Machine::LineFeed() {
    if (cursorRow + 1 < ScreenRows) {
        ++cursorRow;
    } else {
        Scroll();
    }
}

namespace {

// Bit 7 of the low byte marks the right half. A zero high byte is a single-byte character, and low
// values 09h to 0Bh are the one-cell double-byte rows, so neither counts as a half.
bool IsTwoCellHalf(uint16_t code, bool right) {
    const uint8_t low = static_cast<uint8_t>(code & 0xFF);
    if ((code >> 8) == 0 || ((low & 0x7F) >= 0x09 && (low & 0x7F) <= 0x0B)) return false;
    return ((low & 0x80) != 0) == right;
}

}  // namespace

void Machine::PutCell(uint16_t code) {
    // Writing over one half of a two-cell character blanks its other half, as the console does.
    Cell& cell = At(cursorColumn, cursorRow);
    // Both tests need the old code, so they come before the cell is overwritten.
    if (IsTwoCellHalf(cell.code, true) && cursorColumn > 0) At(cursorColumn - 1, cursorRow).code = 0x20;
    if (IsTwoCellHalf(cell.code, false) && cursorColumn + 1 < ScreenColumns) At(cursorColumn + 1, cursorRow).code = 0x20;
    cell = Cell{code, attribute};
    if (++cursorColumn >= ScreenColumns) {
        cursorColumn = 0;
        LineFeed();
    }
}

void Machine::PutDoubleByte(uint8_t lead, uint8_t trail) {
    const uint16_t jis = SjisToJis(lead, trail);
    // A cell holds the JIS row less 20h in its low byte and the column byte in its high byte:
    // 2422h is stored as 2204h, and its right half as 2284h.
    const uint16_t word = static_cast<uint16_t>((((jis >> 8) - 0x20) & 0x7F) | ((jis & 0xFF) << 8));
    if (IsHalfWidthDouble(lead, trail)) {
        PutCell(word);
        return;
    }
    if (cursorColumn == ScreenColumns - 1) {  // a two-cell character does not split across rows
        cursorColumn = 0;
        LineFeed();
    }
    PutCell(word);
    PutCell(static_cast<uint16_t>(word | 0x80));
}

void Machine::ConsoleOut(uint8_t c) {
    if (escapeState == 1) {
        escapeState = 0;
        if (c == '[') {
            escapeState = 2;
            escapeParams.clear();
        } else if (c == '*') {
            ClearText();
        }
        return;
    }
    if (escapeState == 2) {
        if (c >= 0x40 && c <= 0x7E) {
            escapeState = 0;
            EscapeSequence(c);
        } else if (escapeParams.size() < 32) {
            escapeParams += static_cast<char>(c);
        }
        return;
    }
    // Decided before the byte is handled. Only text, BEL, BS, TAB, LF and CR are passed on; cursor
    // moves and escape sequences return before they reach the sink.
    const bool streaming = !cleared && lineSink;
    if (leadByte != 0) {
        const uint8_t lead = leadByte;
        leadByte = 0;
        if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC)) {
            PutDoubleByte(lead, c);
            if (streaming) {
                lineSink(lead);
                lineSink(c);
            }
            return;
        }
        // The lead shows as a blank and the current byte is then handled in its own right, so a
        // control code after a broken pair still works.
        PutCell(' ');  // a lead byte without its trail
    }
    switch (c) {
        case 0x07: ++bells; break;
        case 0x08: if (cursorColumn > 0) --cursorColumn; break;
        // Goes to the next multiple of 8, so columns 0 to 7 lead to 8, and stops at the last
        // column instead of wrapping.
        case 0x09: cursorColumn = std::min(ScreenColumns - 1, (cursorColumn / 8 + 1) * 8); break;
        case 0x0A: LineFeed(); break;
        case 0x0B: if (cursorRow > 0) --cursorRow; return;
        case 0x0C: if (cursorColumn < ScreenColumns - 1) ++cursorColumn; return;
        case 0x0D: cursorColumn = 0; break;
        case 0x1A: ClearText(); return;
        case 0x1B: escapeState = 1; return;
        case 0x1E: cursorColumn = cursorRow = 0; return;
        default:
            if (c < 0x20) return;
            if (IsSjisLead(c)) {
                leadByte = c;
                return;
            }
            PutCell(c);
    }
    if (streaming) lineSink(c);
}

void Machine::EscapeSequence(uint8_t final) {
    const bool private_ = !escapeParams.empty() && escapeParams[0] == '>';
    const std::vector<int> p = Params(private_ ? escapeParams.substr(1) : escapeParams);
    const int first = p[0];
    // A missing or zero count means 1, so ESC [ A moves up one row and ESC [ H goes to the top
    // left corner. Clearing with J tests the raw number instead and needs an explicit 2.
    auto count = [&](size_t i) { return i < p.size() && p[i] > 0 ? p[i] : 1; };
    switch (final) {
        case 'h':
        case 'l':
            if (private_ && first == 5) cursorShown = final == 'l';
            break;
        case 'H':
        case 'f':
            cursorRow = std::clamp(count(0), 1, ScreenRows) - 1;
            cursorColumn = std::clamp(count(1), 1, ScreenColumns) - 1;
            break;
        case 'A': cursorRow = std::max(0, cursorRow - count(0)); break;
        case 'B': cursorRow = std::min(ScreenRows - 1, cursorRow + count(0)); break;
        case 'C': cursorColumn = std::min(ScreenColumns - 1, cursorColumn + count(0)); break;
        case 'D': cursorColumn = std::max(0, cursorColumn - count(0)); break;
        case 'J':
            if (first == 2) ClearText();
            break;
        case 'K':
            for (int col = cursorColumn; col < ScreenColumns; ++col) At(col, cursorRow) = Cell{0x20, attribute};
            break;
        case 'm':
            if (!private_) Sgr();
            break;
        default: break;
    }
}

// Parameters apply from left to right to the running attribute. A colour replaces the top three
// bits, keeps bits 1 to 4 and sets bit 0: from E1h, "7;31" gives E5h and then 45h. The codes 40 to
// 47 also set bit 2, the one that 7 sets, so 41 alone gives 45h as well. 8 and 16 clear bit 0, and
// a later colour sets it again.
void Machine::Sgr() {
    static const uint8_t colorBits[8] = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0};  // 30..37
    static const uint8_t altBits[7] = {0x40, 0x20, 0x60, 0x80, 0xC0, 0xA0, 0xE0};         // 17..23
    for (int n : Params(escapeParams)) {
        // An empty parameter arrives as -1, so ESC [ m resets just as ESC [ 0 m does.
        if (n <= 0) {
            attribute = 0xE1;
        } else if (n >= 30 && n <= 37) {
            attribute = static_cast<uint8_t>((attribute & 0x1E) | colorBits[n - 30] | 0x01);
        } else if (n >= 40 && n <= 47) {
            attribute = static_cast<uint8_t>((attribute & 0x1E) | colorBits[n - 40] | 0x05);
        } else if (n >= 17 && n <= 23) {
            attribute = static_cast<uint8_t>((attribute & 0x1E) | altBits[n - 17] | 0x01);
        } else if (n == 7) {
            attribute |= 0x04;
        } else if (n == 5) {
            attribute |= 0x02;
        } else if (n == 4) {
            attribute |= 0x08;
        } else if (n == 2) {
            attribute |= 0x10;
        } else if (n == 8 || n == 16) {
            attribute &= 0xFE;
        } else if (n != 1) {
            attribute = 0xE1;
        }
    }
}

std::string Machine::CellText(int column, int row) const {
    // Column and row count from 1 here, while At counts from 0.
    const uint16_t code = At(column - 1, row - 1).code;
    const uint8_t low = static_cast<uint8_t>(code & 0xFF), high = static_cast<uint8_t>(code >> 8);
    if (high == 0) return std::string(1, static_cast<char>(low));
    const bool halfWidth = (low & 0x7F) >= 0x09 && (low & 0x7F) <= 0x0B;
    // The left half already gives both bytes, so the right half gives none and the character
    // appears once in RowText.
    if ((low & 0x80) && !halfWidth) return {};
    uint8_t lead = 0, trail = 0;
    // Undoes the packing of PutDoubleByte: 2204h becomes JIS 2422h and then the bytes 82h A0h.
    JisToSjis(static_cast<uint16_t>((((low & 0x7F) + 0x20) << 8) | high), lead, trail);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string Machine::RowText(int row, int first, int last) const {
    std::string out;
    for (int col = first; col <= last; ++col) out += CellText(col, row);
    return out;
}

// ---------------------------------------------------------------- keyboard

bool Machine::NextKeyByte(uint8_t& byte, bool& stop) {
    stop = false;
    // The rest of an earlier definition goes out before the next key is looked at, so the bytes of
    // two keys do not mix.
    if (!pendingBytes.empty()) {
        byte = pendingBytes.front();
        pendingBytes.pop_front();
        return true;
    }
    while (!keyboard.empty()) {
        const PcKey key = keyboard.front();
        keyboard.pop_front();
        std::vector<uint8_t> bytes;
        switch (key.kind) {
            case PcKey::Kind::Byte: bytes = {key.value}; break;
            case PcKey::Kind::Stop:
                // With break checking on, the result is true but byte is left unset, so the caller
                // has to test stop first. Otherwise the key is an ordinary 03h.
                if (breakCheck) {
                    stop = true;
                    return true;
                }
                bytes = {3};
                break;
            case PcKey::Kind::Editing: {
                const auto& def = editingKeys[key.value % EditingKeyCount];
                bytes = DefinitionBytes(def.data(), def.size());
                break;
            }
            case PcKey::Kind::Function: {
                const auto& def = functionKeys[key.value % FunctionKeyCount];
                // FEh marks an entry with a label, whose sequence starts at byte 6; without it all
                // 16 bytes are the definition.
                bytes = def[0] == 0xFE ? DefinitionBytes(def.data() + 6, 10) : DefinitionBytes(def.data(), def.size());
                break;
            }
        }
        if (bytes.empty()) continue;  // a key with an empty definition gives nothing
        byte = bytes[0];
        pendingBytes.insert(pendingBytes.end(), bytes.begin() + 1, bytes.end());
        return true;
    }
    return false;
}

// CL selects the direction, 0Ch to read the tables and 0Dh to set them, and AX the key. No length
// is passed, so the caller's buffer must hold 386 bytes for AX 0, 16 for a function key or 6 for
// an editing key.
void Machine::KeyDefinitionService(Registers& regs) {
    const uint8_t function = regs.Cl();
    if (function != 0x0C && function != 0x0D) return;
    const bool read = function == 0x0C;
    auto* data = static_cast<uint8_t*>(regs.data);
    if (data == nullptr) return;
    auto transfer = [&](uint8_t* field, size_t size, size_t offset) {
        if (read) {
            std::memcpy(data + offset, field, size);
        } else {
            std::memcpy(field, data + offset, size);
        }
    };
    const uint16_t key = regs.ax;
    if (key == 0) {
        for (size_t i = 0; i < FunctionKeyCount; ++i) transfer(functionKeys[i].data(), 16, i * 16);
        // The editing keys follow the twenty function keys: 20 * 16 = 320 = 140h, and 11 * 6 more
        // bytes make 386.
        for (size_t i = 0; i < EditingKeyCount; ++i) transfer(editingKeys[i].data(), 6, 0x140 + i * 6);
    } else if (key >= 0x01 && key <= 0x14) {
        transfer(functionKeys[key - 1u].data(), 16, 0);
    } else if (key >= 0x15 && key <= 0x1F) {
        transfer(editingKeys[key - 0x15u].data(), 6, 0);
    }
}

// ---------------------------------------------------------------- graphics

uint8_t Machine::DotIndex(int x, int y) const {
    // Eight dots share a byte, with the leftmost in bit 7: x 10, y 1 is byte 81, bit 5.
    // Coordinates are not checked and must lie within the plane.
    const size_t byte = static_cast<size_t>(y * 80 + x / 8);
    const int bit = 7 - x % 8;
    uint8_t index = 0;
    for (int plane = 0; plane < (paletteMode == 1 ? 4 : 3); ++plane)
        if ((planes[static_cast<size_t>(plane)][byte] >> bit) & 1) index = static_cast<uint8_t>(index | (1 << plane));
    return index;
}

// Both palettes keep green first, while the result is in red, green, blue order.
std::array<uint8_t, 3> Machine::PaletteColor(uint8_t index) const {
    if (paletteMode == 1) {
        // Multiplying by 17 spreads 0 to 15 over 0 to 255 exactly, so 8 becomes 136.
        const auto& grb = analogPalette[index & 15u];
        return {static_cast<uint8_t>((grb[1] & 15) * 17), static_cast<uint8_t>((grb[0] & 15) * 17),
                static_cast<uint8_t>((grb[2] & 15) * 17)};
    }
    // Ports A8h, AAh, ACh, AEh hold entries 3/7, 1/5, 2/6, 0/4 (high nibble first).
    static const uint8_t portOf[8] = {3, 1, 2, 0, 3, 1, 2, 0};
    const unsigned i = index & 7u;
    const uint8_t pair = digitalPalette[portOf[i]];
    // Within a nibble 4 is green, 2 red and 1 blue. If port AAh holds 26h, entry 1 is red and
    // entry 5 is yellow.
    const unsigned grb = (i < 4 ? pair >> 4 : pair) & 7u;
    return {static_cast<uint8_t>(grb & 2 ? 255 : 0), static_cast<uint8_t>(grb & 4 ? 255 : 0),
            static_cast<uint8_t>(grb & 1 ? 255 : 0)};
}

// ---------------------------------------------------------------- the program's traffic

void Machine::Record(Traffic t) {
    if (!recordTraffic) return;
    if (t.kind == Traffic::Kind::SegmentWords && !traffic.empty()) {
        Traffic& last = traffic.back();
        // A fill is kept as one entry: the same word at offsets 0, 2 and 4 becomes a count of 3. A
        // different value, segment or step starts a new entry.
        if (last.kind == Traffic::Kind::SegmentWords && last.a == t.a && last.value == t.value &&
            t.b == static_cast<uint16_t>(last.b + 2 * last.count)) {
            ++last.count;
            return;
        }
    }
    traffic.push_back(std::move(t));
}

void Machine::Interrupt(uint8_t number, Registers& regs) {
    Traffic t{Traffic::Kind::Interrupt, number, 0, 0, 0, regs, {}};
    auto captureData = [&](size_t size) {
        if (recordTraffic && regs.data != nullptr) {
            const auto* d = static_cast<const uint8_t*>(regs.data);
            t.data.assign(d, d + size);
        }
    };
    const size_t fieldSize = number == 0xDC ? (regs.ax == 0 ? 386u : regs.ax <= 0x14 ? 16u : 6u) : 0u;
    // Data being set is captured before the service and data being read after it, when the buffer
    // has been filled. The bytes are copied because the program may reuse its buffer.
    if (number == 0xDC && regs.Cl() == 0x0D) captureData(fieldSize);
    switch (number) {
        case 0x18:
            if (regs.Ah() == 0x40) graphicsShown = true;
            if (regs.Ah() == 0x41) graphicsShown = false;
            if (regs.Ah() == 0x42) displayArea = regs.Ch();
            break;
        case 0x21:
            // With DL at FFh this DOS function asks for input, so nothing is printed.
            if (regs.Ah() == 0x06 && regs.Dl() != 0xFF) ConsoleOut(regs.Dl());
            break;
        case 0xDC: KeyDefinitionService(regs); break;
        default: break;
    }
    if (number == 0xDC && regs.Cl() == 0x0C) captureData(fieldSize);
    Record(std::move(t));
}

void Machine::OutPort(uint16_t port, uint8_t value) {
    Record(Traffic{Traffic::Kind::Port, port, value, 0, 0, {}, {}});
    switch (port) {
        case 0x6A:
            if (value <= 1) paletteMode = value;
            break;
        case 0xA4: displayPage = value & 1; break;
        case 0xA6: drawPage = value & 1; break;
        case 0xA8:
            // In 16-colour mode this port chooses the entry that the three colour ports then
            // write, so it has to be set first; the entry does not advance by itself.
            if (paletteMode == 1) paletteEntry = value & 15; else digitalPalette[0] = value;
            break;
        case 0xAA:
        case 0xAC:
        case 0xAE: {
            const size_t slot = (port - 0xA8u) / 2u;  // 1 green, 2 red, 3 blue
            if (paletteMode == 1) {
                // Slots 1 to 3 become components 0 to 2, the green, red, blue order PaletteColor
                // expects. The value is stored whole and masked to four bits when read.
                analogPalette[paletteEntry][slot - 1] = value;
            } else {
                digitalPalette[slot] = value;
            }
            break;
        }
        default: break;
    }
}

void Machine::WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) {
    Record(Traffic{Traffic::Kind::SegmentByte, segment, offset, value, 1, {}, {}});
    if (segment == TextAttributeSegment) {
        // Each cell takes two bytes, and only the even one holds its attribute: offset 4 sets cell
        // 2, and offset 5 is ignored.
        if (offset % 2 == 0 && offset / 2 < text.size()) text[offset / 2u].attr = value;
        return;
    }
    for (size_t plane = 0; plane < 4; ++plane) {
        if (segment != PlaneSegments[plane] || offset >= PlaneBytes) continue;
        if (plane == 3 && paletteMode != 1) return;  // the fourth plane exists only in 16-colour mode
        planes[plane][offset] = value;
    }
}

void Machine::WriteSegmentWord(uint16_t segment, uint16_t offset, uint16_t value) {
    const bool record = recordTraffic;
    // Recording is off while the two halves are written, low byte first, so the log gets one word
    // entry that Record can merge instead of two bytes.
    recordTraffic = false;
    WriteSegmentByte(segment, offset, static_cast<uint8_t>(value & 0xFF));
    WriteSegmentByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
    recordTraffic = record;
    Record(Traffic{Traffic::Kind::SegmentWords, segment, offset, value, 1, {}, {}});
}

}  // namespace hueza
