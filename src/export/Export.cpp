#include "export/Export.h"

#include "console/Preview.h"
#include "screen/ItemTable.h"
#include "screen/Layout.h"

namespace hueza {

namespace {

void StoreAndPack(Program& program, uint8_t currentItem, uint8_t editValue) {
    program.con.WriteChar(7);
    program.values[currentItem] = editValue;
    PackImage(program.values, program.image);
}

void Redraw(Program& program) {
    DrawScreen(program.con);
    DrawItemTable(program.con, program.values, program.sampleMode);
}

}  // namespace

// Stand-in until the export lands: stores, packs and redraws.
void ExportConfig(Program& program, uint8_t currentItem, uint8_t editValue) {
    program.con.SetColor(15);
    program.con.SetReverse(false);
    StoreAndPack(program, currentItem, editValue);
    Redraw(program);
}

// Stand-in until the child programs land: stores, packs and rebuilds the screen.
void LaunchTool(Program& program, Tool, uint8_t currentItem, uint8_t editValue) {
    StoreAndPack(program, currentItem, editValue);
    StartPreview(program.con, program.values, program.previewActive);
    Redraw(program);
}

}  // namespace hueza
