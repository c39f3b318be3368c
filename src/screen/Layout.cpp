/*
 * Paints the fixed parts of the screen in one pass: the upper box with its banner, the lower box,
 * then the key guide. The guide has to come after the lower box, whose inside lines are written as
 * full-width blanks and would wipe it out. The helpers that draw frames set no colour of their
 * own, so DrawScreen keeps white selected around them.
 */
#include "screen/Layout.h"

#include "console/Colors.h"
#include "console/Keys.h"
#include "console/ScreenPlaces.h"

namespace hueza {

namespace {

constexpr FramePattern UpperTop = "\x86\xB1\x86\xA3\x86\xB5";     // ┏━┓
constexpr FramePattern Separator = "\x86\xC2\x86\xA2\x86\xCA";    // ┠─┨
constexpr FramePattern UpperBottom = "\x86\xB9\x86\xA3\x86\xBD";  // ┗━┛
constexpr FramePattern LowerTop = "\x86\xAE\x86\xA2\x86\xB2";     // ┌─┐
constexpr FramePattern LowerInside = "\x86\xA4\x81\x40\x86\xA4";  // │　│
constexpr FramePattern LowerBottom = "\x86\xB6\x86\xA2\x86\xBA";  // └─┘
constexpr std::string_view UpperSide = "\x86\xA5";                // ┃

struct GuideText {
    uint8_t color;
    std::string_view text;
};

// Trailing spaces line up the two halves: here and in GuideRow21 the first two texts take 5 + 27
// cells, so Upper and Lower both start at column 39.
constexpr GuideText GuideRow20[] = {
    {Cyan, "Inc  "},
    {White, ": [\x81\xA8],[CTRL]+[D],[SPACE]  "},  // →
    {Cyan, "Upper "},
    {White, ": [\x81\xAA],[CTRL]+[W]/[E]"},  // ↑
};
constexpr GuideText GuideRow21[] = {
    {Cyan, "Dec  "},
    {White, ": [\x81\xA9],[CTRL]+[S]          "},  // ←
    {Cyan, "Lower "},
    {White, ": [\x81\xAB],[CTRL]+[Z]/[X],[RET]"},  // ↓
};
constexpr GuideText GuideRow22[] = {
    {Cyan, "[ESC]"},      {White, " : Quit  "}, {Cyan, "[A]"},        {White, " : Attrib  "}, {Cyan, "[F]"},
    {White, " : File  "}, {Cyan, "[E]"},        {White, " : Edit  "}, {Cyan, "[C]"},          {White, " : Vovazu2  "},
};

// N is taken from the array, so rows may hold different numbers of texts. The last text's colour
// stays set afterwards.
template <size_t N>
void DrawGuideRow(Console& con, uint8_t row, const GuideText (&texts)[N]) {
    con.MoveCursor(7, row);
    for (const GuideText& t : texts) {
        con.SetColor(t.color);
        con.Write(t.text);
    }
}

void FrameLineAt(Console& con, uint8_t row, FramePattern pattern) {
    con.MoveCursor(4, row);
    DrawFrameLine(con, pattern);
}

// Writes the two sides only; the cells between them keep what ClearScreen left.
void UpperSides(Console& con, uint8_t row) {
    con.MoveCursor(4, row);
    con.Write(UpperSide);
    con.MoveCursor(76, row);
    con.Write(UpperSide);
}

}  // namespace

void DrawFrameLine(Console& con, FramePattern pattern) {
    con.Write(pattern.substr(0, 2));
    // The line takes 2 + 35 * 2 + 2 = 74 cells, so from column 4 it ends at column 77, under the
    // right side at 76.
    for (int i = 0; i < 35; ++i) con.Write(pattern.substr(2, 2));
    con.Write(pattern.substr(4, 2));
    con.EndLine();
}

void DrawScreen(Console& con) {
    con.SetColor(White);
    con.SetReverse(false);
    con.ClearScreen();
    CursorOff(con);

    FrameLineAt(con, 1, UpperTop);
    con.MoveCursor(4, 2);
    con.Write(UpperSide);
    con.Write(" Color Customize Program > QK98.COM ");
    con.SetColor(Cyan);
    // The by-line is a single space; padded so the right side lands on columns 76-77.
    con.Write("                                 ");
    // White again before the right side, or it would come out cyan.
    con.SetColor(White);
    con.Write(" ");
    con.Write(UpperSide);
    FrameLineAt(con, 3, Separator);
    for (uint8_t row = 4; row <= 15; ++row) UpperSides(con, row);
    FrameLineAt(con, 16, Separator);
    UpperSides(con, MessageRow);
    FrameLineAt(con, 18, UpperBottom);
    FrameLineAt(con, 19, LowerTop);
    for (uint8_t row = 20; row <= 22; ++row) FrameLineAt(con, row, LowerInside);
    FrameLineAt(con, 23, LowerBottom);

    DrawGuideRow(con, 20, GuideRow20);
    DrawGuideRow(con, 21, GuideRow21);
    DrawGuideRow(con, 22, GuideRow22);
    con.SetColor(White);
}

}  // namespace hueza
