// The editor screen as the PC-98 would show it: frame, banner and key guide, the item table and
// its samples, the help line.
#include <gtest/gtest.h>

#include <set>

#include "Fixture.h"
#include "Harness.h"
#include "HeadlessRun.h"
#include "Texts.h"
#include "screen/HelpLine.h"
#include "screen/ItemTable.h"

namespace hueza::test {
namespace {

// Runs the editor against a demo target, or draws one help line on a bare console, and then reads
// the simulated text screen back cell by cell. Characters and attributes are checked separately,
// because a wrong colour leaves the text intact. Rows and columns count from 1, and a full-width
// character is two bytes over two columns, so a string's length in bytes is also its width on the
// screen. Expected item values are taken from the same fixture that the run was given.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A name stands for exactly one attribute byte, so a check by name is a check of the byte.
TEST(Looks, EveryAttributeByteHasANameOfItsOwn) {
    std::set<std::string> names;
    // The set drops duplicates, so 256 entries prove that no two bytes share a name. The counter
    // is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int a = 0; a < 256; ++a) names.insert(Look(static_cast<uint8_t>(a)));
    EXPECT_EQ(names.size(), 256u);
    EXPECT_EQ(Look(0xC5), "yellow reverse");
    EXPECT_EQ(Look(0x4A), "red underline blink hidden");
}

TEST(Frame, BoxesBannerAndSidesLineUp) {
    HeadlessRun s(TargetFixture::Demo());
    ASSERT_FALSE(s.result.ended);
    const Machine& m = s.m();
    const struct {
        int row;
        std::string left, middle, right;
    } lines[] = {
        {1, "\x86\xB1", "\x86\xA3", "\x86\xB5"},  {3, "\x86\xC2", "\x86\xA2", "\x86\xCA"},
        {16, "\x86\xC2", "\x86\xA2", "\x86\xCA"}, {18, "\x86\xB9", "\x86\xA3", "\x86\xBD"},
        {19, "\x86\xAE", "\x86\xA2", "\x86\xB2"}, {23, "\x86\xB6", "\x86\xA2", "\x86\xBA"},
    };
    // Each piece is two bytes wide, so a line is 2 + 35 * 2 + 2 = 74 bytes, exactly columns 4 to
    // 77.
    for (const auto& l : lines)
        EXPECT_EQ(m.Text().RowText(l.row, 4, 77), l.left + Repeat(l.middle, 35) + l.right) << l.row;
    // The rows between the horizontals. A side piece is read at its first column, so the right
    // one, over columns 76 and 77, is asked for at 76.
    for (int row : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}) {
        EXPECT_EQ(m.Text().CellText(4, row), "\x86\xA5") << row;
        EXPECT_EQ(m.Text().CellText(76, row), "\x86\xA5") << row;
    }
    for (int row : {20, 21, 22}) {
        EXPECT_EQ(m.Text().CellText(4, row), "\x86\xA4");
        EXPECT_EQ(m.Text().CellText(76, row), "\x86\xA4");
        EXPECT_EQ(m.Text().CellText(74, row), "\x81\x40");  // the full-width fill behind the guide
    }
    // Columns 1-3 and 78-80 and rows 24-25 stay blank and plain.
    for (int row = 1; row <= 25; ++row) {
        for (int col : {1, 2, 3, 78, 79, 80}) {
            EXPECT_EQ(m.Text().CellText(col, row), " ");
            EXPECT_EQ(LookAt(m, col, row), "white");
        }
    }
    EXPECT_EQ(m.Text().RowText(24), std::string(80, ' '));
    EXPECT_EQ(m.Text().RowText(25), std::string(80, ' '));

    EXPECT_EQ(m.Text().RowText(2, 6, 75), " Color Customize Program > QK98.COM " + std::string(33, ' ') + " ");
    EXPECT_EQ(LookAt(m, 7, 2), "white");
    for (int col = 42; col <= 74; ++col) EXPECT_EQ(LookAt(m, col, 2), "cyan") << col;  // the by-line in cyan
    EXPECT_EQ(LookAt(m, 75, 2), "white");
    EXPECT_FALSE(m.Text().CursorShown());
}

TEST(Frame, KeyGuideTextsColoursAndColumns) {
    HeadlessRun s(TargetFixture::Demo());
    const Machine& m = s.m();
    const struct {
        int row, column;
        std::string text;
        std::string look;
    } guide[] = {
        {20, 7, "Inc  ", "cyan"},   {20, 12, ": [\x81\xA8],[CTRL]+[D],[SPACE]  ", "white"},
        {20, 39, "Upper ", "cyan"}, {20, 45, ": [\x81\xAA],[CTRL]+[W]/[E]", "white"},
        {21, 7, "Dec  ", "cyan"},   {21, 12, ": [\x81\xA9],[CTRL]+[S]          ", "white"},
        {21, 39, "Lower ", "cyan"}, {21, 45, ": [\x81\xAB],[CTRL]+[Z]/[X],[RET]", "white"},
        {22, 7, "[ESC]", "cyan"},   {22, 12, " : Quit  ", "white"},
        {22, 21, "[A]", "cyan"},    {22, 24, " : Attrib  ", "white"},
        {22, 35, "[F]", "cyan"},    {22, 38, " : File  ", "white"},
        {22, 47, "[E]", "cyan"},    {22, 50, " : Edit  ", "white"},
        {22, 59, "[C]", "cyan"},    {22, 62, " : Vovazu2  ", "white"},
    };
    for (const auto& g : guide) {
        // Bytes equal columns here, the two-byte arrows included: the 27 bytes from column 12 of
        // row 20 end at 38, right before "Upper" at 39.
        const int last = g.column + static_cast<int>(g.text.size()) - 1;
        EXPECT_EQ(m.Text().RowText(g.row, g.column, last), g.text) << g.row << ":" << g.column;
        for (int col = g.column; col <= last; ++col) EXPECT_EQ(LookAt(m, col, g.row), g.look) << g.row << ":" << col;
    }
    EXPECT_EQ(m.Text().RowText(20, 66, 75), Repeat("\x81\x40", 5));
}

TEST(ItemTable, LabelsValuesMarksAndNote) {
    TargetFixture f = TargetFixture::Demo();
    f.Set(422, 98);  // TextLine 99: two digits
    HeadlessRun s(f);
    const Machine& m = s.m();
    const ItemValues values = f.Values();
    for (uint8_t item = 0; item < ItemCount; ++item) {
        // Twelve items to a column of the table, 24 screen columns apart, from row 4 down. Item 34
        // gives 7 + 24 * 2 = 55 and 10 + 4 = 14, so its value field is columns 72 to 74 of row 14,
        // read again below.
        const int col = 7 + 24 * (item / 12), row = item % 12 + 4;
        std::string value = std::to_string(values[item]);
        // Right-aligned in three places. A value is at most 255, so the unsigned subtraction
        // cannot wrap.
        value = std::string(3 - value.size(), ' ') + value;
        EXPECT_EQ(m.Text().RowText(row, col, col + 19), std::string(Items[item].label) + ":" + value) << int(item);
    }
    EXPECT_EQ(m.Text().RowText(14, 72, 74), " 99");
    // The marks stand one column left of the labels of items 0 and 17, Frame and Popup.
    EXPECT_EQ(m.Text().CellText(6, 4), "-");
    EXPECT_EQ(m.Text().CellText(30, 9), "-");
    for (int row = 6; row <= 12; ++row) {
        EXPECT_EQ(m.Text().CellText(54, row), "*");
        EXPECT_EQ(LookAt(m, 54, row), "cyan");
    }
    // The starred rows 6 to 12 are items 26 to 32; the other four rows of the third column must
    // carry no star.
    for (int row : {4, 5, 13, 14}) EXPECT_EQ(m.Text().CellText(54, row), " ");
    const std::string& note = text::NextStartNote;
    EXPECT_EQ(m.Text().RowText(15, 54, 74), note);
    EXPECT_EQ(LookAt(m, 74, 15), "cyan");
    EXPECT_EQ(m.Text().CellText(75, 15), " ");
    EXPECT_EQ(m.Text().CellText(7, 15) + m.Text().CellText(17, 15), "D\xB6");  // the katakana take one column each
    EXPECT_EQ(m.Text().RowText(15, 17, 23), "\xB6\xDA\xDD\xC4) :");

    // From 64 up the marks are spaces.
    HeadlessRun noLines(TargetFixture::Demo().Set(3394, 128 + 72));
    // Only Frame's byte was changed, to show 72, yet Popup's mark at column 30 goes as well: both
    // follow Frame's value.
    EXPECT_EQ(noLines.m().Text().CellText(6, 4), " ");
    EXPECT_EQ(noLines.m().Text().CellText(30, 9), " ");
}

TEST(ItemTable, SampleAttributes) {
    // The low three bits become the colour in the top three, and bit 0 is always set. Below 64, 8
    // adds 0x04, 16 adds 0x02 and 32 adds 0x08, so 47 = 32 + 8 + 7 gives 0xED. From 64 up only the
    // colour counts: 100 = 64 + 32 + 4 gives 0x81, not 0x89.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0x01},  {1, 0x21},  {4, 0x81},  {7, 0xE1},   {8, 0x05},
                                                 {15, 0xE5}, {23, 0xE3}, {31, 0xE7}, {39, 0xE9},  {47, 0xED},
                                                 {55, 0xEB}, {63, 0xEF}, {64, 0x01}, {100, 0x81}, {255, 0xE1}};
    for (auto [value, attr] : cases) EXPECT_EQ(SampleAttribute(value), attr) << int(value);
}

TEST(ItemTable, SamplesGoIntoAttributeMemoryOverTheFirst15LabelCells) {
    // Sample mode shows every colour item; nothing else.
    TargetFixture f = TargetFixture::Demo();
    f.Set(3394, 128 + 79).Set(3409, 63).Set(3396, 128 + 12);
    HeadlessRun s(f, Keys{"a"});
    const Machine& m = s.m();
    const ItemValues values = f.Values();
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const int col = 7 + 24 * (item / 12), row = item % 12 + 4;
        // Frame is reduced first, because its values from 64 up still carry a full attribute: 79 %
        // 64 = 15 gives 0xE5, while 79 itself would give 0xE1. Items after Popup are not colours
        // and stay plain white.
        const uint8_t sample =
            item <= Item::Popup
                ? SampleAttribute(static_cast<uint8_t>(item == Item::Frame ? values[Item::Frame] % 64 : values[item]))
                : 0xE1;
        for (int i = 0; i < 15; ++i) ASSERT_EQ(m.Text().AttrAt(col + i, row), sample) << int(item) << " cell " << i;
        EXPECT_EQ(LookAt(m, col + 15, row), "white") << int(item);  // the 16th column, colon and value stay plain
        EXPECT_EQ(m.Text().RowText(row, col, col + 15), Items[item].label);  // characters untouched
    }
    EXPECT_EQ(LookAt(m, 7, 4), "white reverse");  // 79 = white reversed with no ruled lines
    EXPECT_EQ(m.Text().CellText(6, 4), " ");

    // The writes themselves: segment A200h, (row - 1) * 160 + (column - 1) * 2, fifteen cells.
    std::vector<uint16_t> offsets;
    // The range runs from column 31 to the end of row 4, so writes at item 24's label would be
    // caught too. That is why at least fifteen are required and only the first fifteen compared,
    // which must ascend from 540 to 568.
    for (const Traffic& t : TrafficOf(m, Traffic::Kind::SegmentByte))
        if (t.a == 0xA200 && t.b >= 3 * 160 + 30 * 2 && t.b < 4 * 160) offsets.push_back(t.b);  // item 12's row
    ASSERT_GE(offsets.size(), 15u);
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(offsets[i], 3 * 160 + 30 * 2 + 2 * i);

    // Without sample mode only the item being edited has its sample.
    HeadlessRun plain(f);
    // Item 0 is the one being edited at the start. Item 14, at column 31 of row 6, was given 63
    // but must stay plain until sample mode is on.
    EXPECT_EQ(plain.LookAt(7, 4), "white reverse");
    EXPECT_EQ(plain.LookAt(31, 6), "white");
}

TEST(HelpLine, EveryKindLandsOnItsColumnsAndBlanksTheRest) {
    struct Kind {
        uint8_t kind;
        int first, last;  // the text's columns
    };
    // The kinds that start at 41 follow a colour legend of eight entries, four columns each, in
    // columns 9 to 40. The others have no legend and must leave blanks before their text.
    const Kind kinds[] = {{1, 41, 45},  {2, 41, 66},  {3, 41, 72},  {4, 18, 62},  {5, 14, 67},
                          {6, 18, 63},  {7, 20, 61},  {8, 21, 60},  {9, 19, 61},  {10, 21, 58},
                          {11, 22, 57}, {12, 23, 58}, {13, 17, 64}, {14, 17, 64}, {15, 17, 64},
                          {16, 41, 56}, {17, 18, 63}, {18, 19, 62}, {19, 18, 63}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(int(k.kind));
        ConsoleBench b;
        // The leftovers show which columns are redrawn: 9 to 74 must lose them, 6 to 8 and 75 to
        // 77 must keep them. Moving the cursor away afterwards makes the drawing find row 17 by
        // itself.
        b.con.MoveCursor(6, 17);
        b.con.Write(std::string(72, 'X'));  // columns 6-77 full of leftovers
        b.con.MoveCursor(1, 1);
        DrawHelpLine(b.con, k.kind);
        const Machine& m = b.machine;
        EXPECT_EQ(m.Text().RowText(17, 6, 8), "XXX");
        EXPECT_EQ(m.Text().RowText(17, 75, 77), "XXX");
        EXPECT_EQ(m.Text().RowText(17, k.last + 1, 74), std::string(static_cast<size_t>(74 - k.last), ' '));
        const bool legend = k.first == 41;
        if (legend) {
            for (int i = 0; i < 8; ++i) {
                const int col = 9 + 4 * i;
                EXPECT_EQ(m.Text().RowText(17, col, col + 3), std::to_string(i) + "\x81\xA1 ");
                EXPECT_EQ(m.Text().AttrAt(col, 17), 0x01 + 0x20 * i);  // each digit and square in its own colour
                EXPECT_EQ(m.Text().AttrAt(col + 1, 17), 0x01 + 0x20 * i);
            }
        } else {
            EXPECT_EQ(m.Text().RowText(17, 9, k.first - 1), std::string(static_cast<size_t>(k.first - 9), ' '));
        }
        // A filled first and last column, with blanks checked around them, pins the text to
        // exactly these columns.
        EXPECT_NE(m.Text().CellText(k.first, 17), " ");
        EXPECT_NE(m.Text().RowText(17, k.last, k.last), " ");  // the text's last column is its last byte
        EXPECT_EQ(LookAt(m, k.last, 17), "white");
    }
    const std::string& kind5 = text::HelpAnalogLevel;
    ConsoleBench b;
    DrawHelpLine(b.con, 5);
    EXPECT_EQ(b.machine.Text().RowText(17, 14, 67), kind5);
    // Kind 5 reaches column 67 and kind 11 only 57, so 58 to 74 would show any remains.
    DrawHelpLine(b.con, 11);  // a shorter text leaves nothing of the longer one
    EXPECT_EQ(b.machine.Text().RowText(17, 58, 74), std::string(17, ' '));
    // One kind below the known 1 to 19 and two above. The start of kind 11's text at column 22
    // must survive them.
    for (uint8_t kind : {uint8_t{0}, uint8_t{20}, uint8_t{255}}) {
        DrawHelpLine(b.con, kind);  // only blanks 46-74
        EXPECT_EQ(b.machine.Text().RowText(17, 22, 45).substr(0, 4),
                  "\x81u"
                  "Vi");
        EXPECT_EQ(b.machine.Text().RowText(17, 46, 74), std::string(29, ' '));
    }
}

}  // namespace
}  // namespace hueza::test
