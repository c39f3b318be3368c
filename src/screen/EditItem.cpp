#include "screen/EditItem.h"

#include "console/Colors.h"
#include "console/KeyCodes.h"
#include "console/Preview.h"
#include "export/Export.h"
#include "screen/ItemTable.h"
#include "screen/Layout.h"

namespace hueza {

namespace {


// データを更新します。よろしいですか？
constexpr std::string_view SaveQuestion =
    "\x83" "f\x81[\x83^\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB7\x81" "B\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5"
    "\x82\xB7\x82\xA9\x81H ";
// データを更新しました。
constexpr std::string_view Saved =
    "  ----- \x83" "f\x81[\x83^\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B -----";
// データの更新を中止しました。
constexpr std::string_view NotSaved =
    "  ----- \x83" "f\x81[\x83^\x82\xCC\x8DX\x90V\x82\xF0\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B -----";

bool IsLevelItem(uint8_t item) { return item >= Item::Green && item <= Item::Blue; }
bool LeavesToPrevious(uint8_t key) { return key == KeyCode::Previous || key == KeyCode::PreviousAlt; }
bool LeavesToNext(uint8_t key) { return key == KeyCode::Next || key == KeyCode::NextAlt || key == KeyCode::Return; }

struct Field {
    uint8_t column, row, width;
    void Write(Console& con, uint8_t color, bool reverse, uint8_t value) const {
        con.MoveCursor(column, row);
        con.SetColor(color);
        con.SetReverse(reverse);
        con.WriteNumber(value, width);
    }
};

[[noreturn]] void EndAfter(Program& program, std::string_view message) {
    Console& con = program.con;
    con.ClearScreen();
    con.EndLine();
    WriteClosingLine(con, message);
    ExitProgram(program, 0);
}

// Returns only when the question is withdrawn with ESC.
void AskToSave(Program& program) {
    Console& con = program.con;
    con.MoveCursor(7, 17);
    con.SetColor(White);
    con.SetReverse(false);
    con.WriteChar(Bell);
    con.Write(" ");
    con.SetColor(Yellow);
    con.Write(SaveQuestion);
    con.Write(AnswerKeys);
    con.SetColor(White);
    con.Write(" ");
    for (;;) {
        const uint8_t key = Console::UpperCase(con.ReadKey());
        if (IsYes(key)) {
            SaveTarget(program);
            EndAfter(program, Saved);
        }
        if (IsNo(key)) EndAfter(program, NotSaved);
        if (key == KeyCode::Escape) return;
    }
}

void ShowLevels(Program& program, uint8_t item, uint8_t level) {
    ItemValues& v = program.values;
    uint8_t green = v[Item::Green], red = v[Item::Red], blue = v[Item::Blue];
    if (item == Item::Green) green = level;
    if (item == Item::Red) red = level;
    if (item == Item::Blue) blue = level;
    SetPreviewColor(program.con, green, red, blue);
}

}  // namespace

uint8_t FieldWidth(uint8_t itemMax) { return itemMax >= 100 ? 3 : itemMax >= 10 ? 2 : 1; }

uint8_t StepDown(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax) {
    if (itemMax == Items[Item::Frame].itemMax && value == 72) value = 16;
    value = value > itemMin ? static_cast<uint8_t>(value - 1) : itemMax;
    if (item == Item::DisplayMode && value == 4) value = 3;
    return value;
}

uint8_t StepUp(uint8_t item, uint8_t value, uint8_t itemMin, uint8_t itemMax) {
    if (itemMax == Items[Item::Frame].itemMax && value == 15) value = 71;
    value = value < itemMax ? static_cast<uint8_t>(value + 1) : itemMin;
    if (item == Item::DisplayMode && value == 4) value = 5;
    return value;
}

void EditItem(Program& program, uint8_t& currentItem, uint8_t& itemMin, uint8_t& itemMax, bool isColorItem) {
    Console& con = program.con;
    ItemValues& values = program.values;
    const uint8_t width = FieldWidth(itemMax);
    const Field field{static_cast<uint8_t>(24 * (currentItem / 12) + 27 - width),
                      static_cast<uint8_t>(currentItem % 12 + 4), width};
    uint8_t editValue = values[currentItem];

    if (isColorItem) DrawColorSample(con, currentItem, editValue, true);
    if ((IsLevelItem(currentItem) || program.sampleMode) && program.previewActive) {
        SetPreviewColor(con, values[Item::Green], values[Item::Red], values[Item::Blue]);
        ShowGraphics(con);
    }
    field.Write(con, Yellow, true, editValue);

    uint8_t key = 0;
    for (;;) {
        key = Console::UpperCase(con.ReadKey());
        if (key == KeyCode::SampleMode) {
            values[currentItem] = editValue;
            con.WriteChar(Bell);
            program.sampleMode = !program.sampleMode;
            if (!program.sampleMode && program.previewActive) HideGraphics(con);
            DrawScreen(con);
            DrawItemTable(con, values, program.sampleMode);
            break;
        }
        if (key == KeyCode::Companion || key == KeyCode::Editor) {
            LaunchTool(program, key == KeyCode::Companion ? Tool::Companion : Tool::Editor, currentItem, editValue);
            break;
        }
        if (key == KeyCode::Export) {
            ExportConfig(program, currentItem, editValue);
            break;
        }
        if (LeavesToPrevious(key) || LeavesToNext(key) || key == KeyCode::Escape) {
            if (isColorItem && !program.sampleMode) DrawColorSample(con, currentItem, 7, false);
            break;
        }
        const bool down = key == KeyCode::StepDown;
        if (!down && key != KeyCode::StepUp && key != KeyCode::Space) continue;

        editValue = down ? StepDown(currentItem, editValue, itemMin, itemMax)
                         : StepUp(currentItem, editValue, itemMin, itemMax);
        con.MoveCursor(field.column, field.row);
        con.SetColor(Yellow);
        con.SetReverse(true);
        if (currentItem == Item::Back && ((values[Item::Back] == BackAnalog) != (editValue == BackAnalog))) {
            values[Item::Back] = editValue;
            StartPreview(con, editValue == BackAnalog, program.previewActive);
            if (program.previewActive && program.sampleMode) {
                ShowGraphics(con);
            } else {
                HideGraphics(con);
            }
        }
        con.WriteNumber(editValue, width);
        if (isColorItem) DrawColorSample(con, currentItem, editValue, true);
        if (program.previewActive && IsLevelItem(currentItem)) ShowLevels(program, currentItem, editValue);
    }

    field.Write(con, White, false, editValue);
    if (key == KeyCode::Escape) {
        if ((IsLevelItem(currentItem) || program.sampleMode) && program.previewActive) HideGraphics(con);
        values[currentItem] = editValue;
        AskToSave(program);
    } else if (LeavesToPrevious(key)) {
        values[currentItem] = editValue;
        if (currentItem == Item::Green && !program.sampleMode && program.previewActive) HideGraphics(con);
        currentItem = currentItem == Item::Frame ? Item::Last : static_cast<uint8_t>(currentItem - 1);
    } else if (LeavesToNext(key)) {
        values[currentItem] = editValue;
        if (currentItem == Item::Blue && !program.sampleMode && program.previewActive) HideGraphics(con);
        currentItem = currentItem >= Item::Last ? Item::Frame : static_cast<uint8_t>(currentItem + 1);
    }
}

}  // namespace hueza
