#include "screen/ItemTable.h"

#include "console/Colors.h"
#include "console/ScreenPlaces.h"

namespace hueza {

namespace {

// Three columns of twelve items from row 4, 24 columns apart; the third ends a row early. An entry
// is its label, a colon and three digits, 20 columns; the cell before the label takes its mark.
constexpr uint8_t TableRows = 12, TableTop = 4, FirstColumn = 7, ColumnStep = 24, EntryWidth = 20;
constexpr uint8_t SampleCells = 15;
constexpr uint8_t NotePlace = Item::Last + 1;  // the table's place after the last item
constexpr std::string_view NextStartNote =
    "*\x82\xCD\x8E\x9F\x89\xF1\x8BN\x93\xAE\x8E\x9E\x82\xE6\x82\xE8\x97L\x8C\xF8";  // *は次回起動時より有効

// Effect bits for value div 8 = 0..7: reverse is 04h, blink 02h, underline 08h.
constexpr uint8_t Effects[8] = {0x00, 0x04, 0x02, 0x06, 0x08, 0x0C, 0x0A, 0x0E};

void DrawEntry(Console& con, const ItemValues& values, uint8_t item) {
    con.Write(Items[item].label);
    con.Write(":");
    con.WriteNumber(values[item], 3);
}

}  // namespace

uint8_t SampleAttribute(uint8_t value) {
    const uint8_t effects = value < 64 ? Effects[value / 8] : 0;
    return static_cast<uint8_t>(0x01 + 0x20 * (value % 8) + effects);
}

uint8_t ItemColumn(uint8_t item) { return static_cast<uint8_t>(FirstColumn + ColumnStep * (item / TableRows)); }
uint8_t ItemRow(uint8_t item) { return static_cast<uint8_t>(item % TableRows + TableTop); }
uint8_t MarkColumn(uint8_t item) { return static_cast<uint8_t>(ItemColumn(item) - 1); }

uint8_t FieldWidth(uint8_t itemMax) { return itemMax >= 100 ? 3 : itemMax >= 10 ? 2 : 1; }
uint8_t ValueColumn(uint8_t item) {
    return static_cast<uint8_t>(ItemColumn(item) + EntryWidth - FieldWidth(Items[item].itemMax));
}

void DrawItemTable(Console& con, const ItemValues& values, bool sampleMode) {
    // Row by row across the three columns.
    for (uint8_t r = 0; r < TableRows; ++r) {
        for (uint8_t item = r; item < 3 * TableRows; item = static_cast<uint8_t>(item + TableRows)) {
            con.MoveCursor(ItemColumn(item), ItemRow(item));
            if (item > Item::Last) break;
            DrawEntry(con, values, item);
            if (sampleMode && Items[item].isColorItem) DrawColorSample(con, item, values[item], true);
        }
    }
    DrawFrameMarks(con, values[Item::Frame]);
    con.SetColor(Cyan);
    // The items the file manager takes only when it next starts, and the note on the free place.
    for (uint8_t item = Item::ViewLines; item <= Item::SideLine; ++item) {
        con.MoveCursor(MarkColumn(item), ItemRow(item));
        con.Write("*");
    }
    con.MoveCursor(MarkColumn(NotePlace), ItemRow(NotePlace));
    con.Write(NextStartNote);
    con.EndLine();
    con.SetColor(White);
}

void DrawColorSample(Console& con, uint8_t item, uint8_t value, bool withMarks) {
    if (item == Item::Frame && withMarks) {
        DrawFrameMarks(con, value);
        value = static_cast<uint8_t>(value % 64);
    }
    const uint16_t column = ItemColumn(item);
    const uint16_t row = ItemRow(item);
    const uint8_t attribute = SampleAttribute(value);
    const uint16_t first = AttributeOffset(column, row);
    for (uint16_t i = 0; i < SampleCells; ++i)
        con.WriteSegmentByte(AttributeSegment, static_cast<uint16_t>(first + 2 * i), attribute);
}

void StartValueField(Console& con, uint8_t item, bool highlighted) {
    con.MoveCursor(ValueColumn(item), ItemRow(item));
    con.SetColor(highlighted ? Yellow : White);
    con.SetReverse(highlighted);
}

void DrawValueField(Console& con, uint8_t item, uint8_t value, bool highlighted) {
    StartValueField(con, item, highlighted);
    con.WriteNumber(value, FieldWidth(Items[item].itemMax));
}

void DrawFrameMarks(Console& con, uint8_t value) {
    con.SetReverse(false);
    con.SetColor(White);
    const char* mark = value < 64 ? "-" : " ";
    con.MoveCursor(MarkColumn(Item::Frame), ItemRow(Item::Frame));
    con.Write(mark);
    con.MoveCursor(MarkColumn(Item::Popup), ItemRow(Item::Popup));
    con.Write(mark);
}

}  // namespace hueza
