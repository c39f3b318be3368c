#include "platform/terminal/Renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/terminal/Glyphs.h"

namespace hueza {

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
    for (int i = 0; i < 216; ++i) {
        const int d = distance(levels[i / 36], levels[i / 6 % 6], levels[i % 6]);
        if (d < bestDistance) {
            bestDistance = d;
            best = 16 + i;
        }
    }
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
    const bool rightHalf =
        (cell.code >> 8) != 0 && (cell.code & 0x80) && ((cell.code & 0x7F) < 0x09 || (cell.code & 0x7F) > 0x0B);
    // Text colours are the fixed digital ones: bit 5 blue, 6 red, 7 green.
    const uint8_t attr = cell.attr;
    const std::array<uint8_t, 3> ink{static_cast<uint8_t>(attr & 0x40 ? 255 : 0),
                                     static_cast<uint8_t>(attr & 0x80 ? 255 : 0),
                                     static_cast<uint8_t>(attr & 0x20 ? 255 : 0)};
    std::array<uint8_t, 3> back{0, 0, 0};
    if (m.Display().Shown()) back = m.Display().PaletteColor(m.Display().DotIndex(column * 8, row * 16));
    const bool reverse = attr & 0x04;
    s.reverse = reverse;
    s.pen.fg = reverse ? back : ink;
    s.pen.bg = reverse ? ink : back;
    s.pen.blink = attr & 0x02;
    s.pen.underline = attr & 0x08;
    if (rightHalf) return s;  // drawn with its left half
    const Glyph g = GlyphOf(cell.code);
    s.cells = static_cast<uint8_t>(g.cells);
    s.wide = g.wide;
    const bool visible = attr & 0x01;
    if (!visible) {
        s.text = g.cells == 2 ? "  " : " ";
        s.wide = false;
    } else {
        s.text = g.text + g.filler;
    }
    return s;
}

// What a cell sent earlier shows now: a cell on the default background follows it.
Renderer::Shown Renderer::Displayed(Shown sent) const {
    if (sent.pen.defaultBack) {
        sent.pen.bg = back_;
        sent.pen.defaultBack = false;
    }
    return sent;
}

// Any cell whose background is the default's colour is sent on the default: it is the cheapest
// form, and the cells on the graphics then follow the preview without being sent again.
Renderer::Shown Renderer::OnDefault(Shown look) const {
    look.pen.defaultBack = onDefault_ && look.pen.bg == back_;
    return look;
}

// The colour behind the most cells becomes the terminal's default background.
void Renderer::SetBack(std::string& out, const std::array<Shown, ScreenColumns * ScreenRows>& looks, int rows) {
    if (!onDefault_) return;
    std::array<std::pair<Rgb, int>, 16> counts{};
    size_t used = 0;
    for (size_t cell = 0; cell < static_cast<size_t>(rows * ScreenColumns); ++cell) {
        const Rgb back = looks[cell].pen.bg;
        size_t i = 0;
        while (i < used && counts[i].first != back) ++i;
        if (i == used) {
            if (used == counts.size()) continue;  // at most 16 palette colours: never short
            counts[used++] = {back, 0};
        }
        ++counts[i].second;
    }
    Rgb most = counts[0].first;
    int best = -1;
    for (size_t i = 0; i < used; ++i)
        if (counts[i].second > best) {
            best = counts[i].second;
            most = counts[i].first;
        }
    if (backKnown_ && most == back_) return;
    static const char* const hex = "0123456789abcdef";
    out += "\x1B]11;rgb:";
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) out += '/';
        out += hex[most[i] >> 4];
        out += hex[most[i] & 15];
    }
    out += '\a';
    back_ = most;
    backKnown_ = true;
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

void Renderer::AppendColor(std::string& out, bool foreground, const Rgb& c) const {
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
    const bool reset = !penKnown_ || pen.blink != pen_.blink || pen.underline != pen_.underline;
    if (reset) {
        if (!penReset_) sgr += "0";
        if (pen.blink) sgr += ";5";
        if (pen.underline) sgr += ";4";
    }
    if (reset || pen.fg != pen_.fg) AppendColor(sgr, true, pen.fg);
    if (pen.defaultBack) {
        if (!reset && !pen_.defaultBack) sgr += ";49";  // after SGR 0 it is the default already
    } else if (reset || pen_.defaultBack || pen.bg != pen_.bg) {
        AppendColor(sgr, false, pen.bg);
    }
    // Both on the default background, whose colour alone changed: the terminal's pen is right as it
    // is, and an empty SGR would be a full reset.
    if (sgr.size() == 2) {
        pen_ = pen;
        return;
    }
    if (sgr[2] == ';') sgr.erase(2, 1);
    out += sgr + "m";
    pen_ = pen;
    penKnown_ = true;
    penReset_ = false;
}

// After Invalidate nothing of the terminal is known, or, after Cleared, only what the clear left.
void Renderer::Forget() {
    penKnown_ = false;
    penReset_ = cleared_;
    column_ = row_ = cleared_ ? 0 : -1;
    cursorKnown_ = cleared_;
    cursorShown_ = false;
    backKnown_ = false;
    cleared_ = false;
}

// A two-cell character takes the left cell's colours. The cursor hides while cells change.
void Renderer::SendCell(std::string& out, int col, int row) {
    const Shown& cell = last_[static_cast<size_t>(row * ScreenColumns + col)];
    if (cursorShown_ || !cursorKnown_) {
        out += "\x1B[?25l";
        cursorShown_ = false;
        cursorKnown_ = true;
    }
    MoveTo(out, col, row);
    SetPen(out, cell.pen);
    out += cell.text;
    // Narrow pieces with a filler, or anything at the last column: position explicitly next time.
    if ((cell.cells == 2 && !cell.wide) || col + cell.cells >= ScreenColumns) {
        column_ = -1;
    } else {
        column_ = col + cell.cells;
    }
}

void Renderer::PlaceCursor(std::string& out, const TextScreen& text) {
    if (text.CursorShown()) {
        MoveTo(out, text.CursorColumn(), text.CursorRow());
        if (!cursorShown_ || !cursorKnown_) out += "\x1B[?25h";
    } else if (cursorShown_ || !cursorKnown_) {
        out += "\x1B[?25l";
    }
    cursorShown_ = text.CursorShown();
    cursorKnown_ = true;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the cells, as the terminal draws them.
std::string Renderer::Frame(const Machine& m, int rows) {
    std::string out;
    rows = std::clamp(rows, 1, ScreenRows);
    if (rows != rows_) valid_ = false;  // a row not sent before is not known
    rows_ = rows;
    if (!valid_) Forget();
    auto looks = std::make_unique<std::array<Shown, ScreenColumns * ScreenRows>>();
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < ScreenColumns; ++col)
            (*looks)[static_cast<size_t>(row * ScreenColumns + col)] = CellLook(m, col, row);
    SetBack(out, *looks, rows);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < ScreenColumns; ++col) {
            const size_t i = static_cast<size_t>(row * ScreenColumns + col);
            const Shown& now = (*looks)[i];
            if (now.text.empty()) {  // a right half: changes show through its left cell
                last_[i] = OnDefault(now);
                continue;
            }
            const bool pair = now.cells == 2 && col + 1 < ScreenColumns;
            const Shown right = pair ? (*looks)[i + 1] : Shown{};
            if (!valid_ || now != Displayed(last_[i]) || (pair && right != Displayed(last_[i + 1]))) {
                last_[i] = OnDefault(now);
                if (pair) last_[i + 1] = OnDefault(right);
                SendCell(out, col, row);
            }
            if (pair) ++col;
        }
    }
    valid_ = true;
    PlaceCursor(out, m.Text());
    return out;
}

}  // namespace hueza
