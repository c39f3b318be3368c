/*
 * Works out the look of text cells, compares it with the look stored from the previous frame, and
 * returns escape sequences and glyphs for those that differ. For a changed cell Frame moves the
 * cursor, sets the pen and appends the text, in that order. MoveTo and SetPen emit nothing when
 * the terminal is already in the wanted state. The remembered position, pen and cells therefore
 * hold only if the returned bytes reach the terminal in order and nothing else draws there;
 * otherwise Invalidate must come before the next Frame.
 */
#include "platform/host/Renderer.h"

#include <cstring>

#include "platform/host/Glyphs.h"

namespace hueza {

// A substring match is enough; an unset variable (null) or any other value falls back to 256
// colours.
ColorDepth DepthFromEnvironment(const char* colorterm) {
    if (colorterm != nullptr && (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit")))
        return ColorDepth::TrueColor;
    return ColorDepth::Palette256;
}

int Nearest256(uint8_t r, uint8_t g, uint8_t b) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    auto distance = [&](int rr, int gg, int bb) {
        return (rr - r) * (rr - r) + (gg - g) * (gg - g) + (bb - b) * (bb - b);
    };
    int best = 16, bestDistance = 1 << 30;
    // The 6 x 6 x 6 cube starts at entry 16, red changing slowest: i = 180 gives levels 255, 0, 0,
    // so pure red is entry 196.
    for (int i = 0; i < 216; ++i) {
        const int d = distance(levels[i / 36], levels[i / 6 % 6], levels[i % 6]);
        if (d < bestDistance) {
            bestDistance = d;
            best = 16 + i;
        }
    }
    // The grey ramp runs from 8 to 238. For 128, 128, 128 the cube's best is level 135 at distance
    // 147, while i = 12 matches exactly and gives 244. On a tie the strict comparison keeps the
    // cube entry.
    for (int i = 0; i < 24; ++i) {
        const int v = 8 + 10 * i;
        const int d = distance(v, v, v);
        if (d < bestDistance) {
            bestDistance = d;
            best = 232 + i;
        }
    }
    return best;
}

Renderer::Shown Renderer::CellLook(const Machine& m, int column, int row) {
    const TextScreen::Cell& cell = m.Text().At(column, row);
    Shown s;
    // Bit 80h of the low byte marks the right cell of a two-cell character, except where the low
    // seven bits are 09h to 0Bh, as those codes fill one cell.
    const bool rightHalf = (cell.code >> 8) != 0 && (cell.code & 0x80) && ((cell.code & 0x7F) < 0x09 || (cell.code & 0x7F) > 0x0B);
    // Text colours are the fixed digital ones: bit 5 blue, 6 red, 7 green.
    const uint8_t attr = cell.attr;
    const std::array<uint8_t, 3> ink{static_cast<uint8_t>(attr & 0x40 ? 255 : 0),
                                     static_cast<uint8_t>(attr & 0x80 ? 255 : 0),
                                     static_cast<uint8_t>(attr & 0x20 ? 255 : 0)};
    std::array<uint8_t, 3> back{0, 0, 0};
    // One dot stands for the whole 8 x 16 cell, its top left: cell (2, 1) samples dot (16, 16).
    if (m.Display().Shown()) back = m.Display().PaletteColor(m.Display().DotIndex(column * 8, row * 16));
    const bool reverse = attr & 0x04;
    s.pen.fg = reverse ? back : ink;
    s.pen.bg = reverse ? ink : back;
    s.pen.blink = attr & 0x02;
    s.pen.underline = attr & 0x08;
    if (rightHalf) return s;  // drawn with its left half
    const Glyph g = GlyphOf(cell.code);
    s.cells = static_cast<uint8_t>(g.cells);
    s.wide = g.wide;
    const bool visible = attr & 0x01;
    // Blanks of the same width still paint the background, which is the ink colour when reversed.
    if (!visible) {
        s.text = g.cells == 2 ? "  " : " ";
        s.wide = false;
    } else {
        s.text = g.text + g.filler;
    }
    return s;
}

void Renderer::MoveTo(std::string& out, int column, int row) {
    if (row == row_ && column == column_) return;
    if (row == row_) {
        out += "\x1B[" + std::to_string(column + 1) + "G";
    } else {
        out += "\x1B[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    column_ = column;
    row_ = row;
}

void Renderer::AppendColor(std::string& out, bool foreground, const std::array<uint8_t, 3>& c) const {
    out += foreground ? ";38" : ";48";
    if (depth_ == ColorDepth::TrueColor) {
        out += ";2;" + std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" + std::to_string(c[2]);
    } else {
        out += ";5;" + std::to_string(Nearest256(c[0], c[1], c[2]));
    }
}

void Renderer::SetPen(std::string& out, const Pen& pen) {
    if (penKnown_ && pen == pen_) return;
    std::string sgr = "\x1B[";
    // Blink and underline are only ever switched off by the 0 reset, which also drops both
    // colours, so these must follow again.
    const bool reset = !penKnown_ || pen.blink != pen_.blink || pen.underline != pen_.underline;
    if (reset) {
        sgr += "0";
        if (pen.blink) sgr += ";5";
        if (pen.underline) sgr += ";4";
    }
    if (reset || pen.fg != pen_.fg) AppendColor(sgr, true, pen.fg);
    if (reset || pen.bg != pen_.bg) AppendColor(sgr, false, pen.bg);
    // Without a reset the first colour leaves a leading semicolon, and the empty parameter before
    // it would count as 0 and reset the pen.
    if (sgr[2] == ';') sgr.erase(2, 1);
    out += sgr + "m";
    pen_ = pen;
    penKnown_ = true;
}

std::string Renderer::Frame(const Machine& m) {
    std::string out;
    if (!valid_) {
        penKnown_ = false;
        column_ = row_ = -1;
        cursorKnown_ = false;
    }
    for (int row = 0; row < ScreenRows; ++row) {
        for (int col = 0; col < ScreenColumns; ++col) {
            const size_t i = static_cast<size_t>(row * ScreenColumns + col);
            Shown now = CellLook(m, col, row);
            if (now.text.empty()) {  // a right half: changes show through its left cell
                last_[i] = now;
                continue;
            }
            // The column check keeps i + 1 inside the row, and inside the array on the last one.
            const bool pair = now.cells == 2 && col + 1 < ScreenColumns;
            Shown right = pair ? CellLook(m, col + 1, row) : Shown{};
            const bool changed = !valid_ || now != last_[i] || (pair && right != last_[i + 1]);
            if (changed) {
                // A two-cell character takes the left cell's colours. The cursor hides while cells change.
                if (cursorShown_ || !cursorKnown_) {
                    out += "\x1B[?25l";
                    cursorShown_ = false;
                    cursorKnown_ = true;
                }
                MoveTo(out, col, row);
                SetPen(out, now.pen);
                out += now.text;
                const int advance = now.cells;
                // Narrow pieces with a filler, or anything at the last column: position explicitly next time.
                if ((now.cells == 2 && !now.wide) || col + advance >= ScreenColumns) {
                    // No target column equals -1, so the next MoveTo emits a sequence even for the
                    // adjoining cell.
                    column_ = -1;
                } else {
                    column_ = col + advance;
                }
            }
            last_[i] = now;
            if (pair) {
                // Storing the right half's empty text makes a later single-cell character there,
                // even a space, count as changed.
                last_[i + 1] = right;
                ++col;
            }
        }
    }
    valid_ = true;
    const bool wantCursor = m.Text().CursorShown();
    if (wantCursor) {
        // Drawing leaves the cursor after the last changed cell, so it goes back before being
        // shown. If nothing changed, the frame is an empty string.
        MoveTo(out, m.Text().CursorColumn(), m.Text().CursorRow());
        if (!cursorShown_ || !cursorKnown_) out += "\x1B[?25h";
    } else if (cursorShown_ || !cursorKnown_) {
        out += "\x1B[?25l";
    }
    cursorShown_ = wantCursor;
    cursorKnown_ = true;
    return out;
}

}  // namespace hueza
