#include "flow/ItemLoop.h"

#include "console/Colors.h"
#include "console/KeyCodes.h"
#include "console/ScreenPlaces.h"
#include "export/Export.h"
#include "flow/Exits.h"
#include "flow/Save.h"
#include "screen/EditItem.h"
#include "screen/HelpLine.h"
#include "screen/ItemTable.h"
#include "screen/Layout.h"

namespace hueza {

namespace {

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
// データを更新します。よろしいですか？
constexpr std::string_view SaveQuestion =
    "\x83"
    "f\x81[\x83^\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5"
    "\x82\xB7\x82\xA9\x81H ";
// データを更新しました。
constexpr std::string_view Saved =
    "  ----- \x83"
    "f\x81[\x83^\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B -----";
// データの更新を中止しました。
constexpr std::string_view NotSaved =
    "  ----- \x83"
    "f\x81[\x83^\x82\xCC\x8DX\x90V\x82\xF0\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B -----";
// clang-format on

uint8_t PreviousItem(uint8_t item) { return item == Item::Frame ? Item::Last : static_cast<uint8_t>(item - 1); }
uint8_t NextItem(uint8_t item) { return item >= Item::Last ? Item::Frame : static_cast<uint8_t>(item + 1); }

[[noreturn]] void EndAfter(RunState& run, std::string_view message) {
    Console& con = run.con;
    con.ClearScreen();
    con.EndLine();
    WriteClosingLine(con, message);
    ExitProgram(run, 0);
}

// Returns only when the question is withdrawn with ESC.
void AskToSave(RunState& run) {
    Console& con = run.con;
    con.MoveCursor(MessageColumn - 2, MessageRow);  // the bell's column and a space before the text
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
            SaveTarget(run);
            EndAfter(run, Saved);
        }
        if (IsNo(key)) EndAfter(run, NotSaved);
        if (key == KeyCode::Escape) return;
    }
}

// [A], [F], [E] and [C], each ending in a redraw; the keys that leave the item draw nothing here.
void CarryOut(RunState& run, EditRequest request) {
    Console& con = run.con;
    switch (request) {
        case EditRequest::SampleMode:
            con.WriteChar(Bell);
            run.sampleMode = !run.sampleMode;
            run.preview.SampleModeChanged(con, run.sampleMode);
            break;
        case EditRequest::Export: ExportConfig(con, run.targetPath, run.values, run.image); break;
        case EditRequest::Editor:
        case EditRequest::Companion:
            LaunchTool(con, request == EditRequest::Companion ? Tool::Companion : Tool::Editor, run.targetPath,
                       run.image, run.values, run.lastRead);
            run.preview.Start(con, run.values[Item::Back] == BackAnalog);
            break;
        case EditRequest::Previous:
        case EditRequest::Next:
        case EditRequest::Quit: return;
    }
    DrawScreen(con);
    DrawItemTable(con, run.values, run.sampleMode);
}

// The item to visit next; leaving the level items outside sample mode takes the preview down.
uint8_t Move(RunState& run, uint8_t item, uint8_t next) {
    run.preview.Leave(run.con, item, next, run.sampleMode);
    return next;
}

}  // namespace

void ItemLoop(RunState& run) {
    Console& con = run.con;
    uint8_t item = Item::Frame;
    for (;;) {
        DrawHelpLine(con, Items[item].helpKind);
        const EditResult edit = EditItem(con, item, run.values, run.sampleMode, run.preview);
        run.values[item] = edit.value;
        CarryOut(run, edit.request);
        // However the visit ended, and after a command's redraw too, the field goes back to plain.
        DrawValueField(con, item, edit.value, false);
        switch (edit.request) {
            case EditRequest::Previous: item = Move(run, item, PreviousItem(item)); break;
            case EditRequest::Next: item = Move(run, item, NextItem(item)); break;
            case EditRequest::Quit:
                run.preview.HideOn(con, item, run.sampleMode);
                AskToSave(run);
                break;
            default: break;  // a command keeps the item
        }
    }
}

}  // namespace hueza
