#include "console/Preview.h"

namespace hueza {

namespace {

void GraphicsBios(Console& con, uint8_t function, uint8_t ch = 0) {
    Registers regs;
    regs.SetAh(function);
    if (ch != 0) regs.SetCh(ch);
    con.Interrupt(0x18, regs);
}

void FillPlane(Console& con, uint16_t segment, uint16_t word) { con.FillSegmentWords(segment, 16000, word); }

}  // namespace

void PrepareGraphicsPage(Console& con) {
    InitGraphicsMode(con);
    con.OutPort(0x6A, 0x01);  // 16-colour analog palette mode
    con.OutPort(0xA8, 0x01);  // palette entry 1 from now on
    con.OutPort(0xA4, 0x00);  // show page 0
    con.OutPort(0xA6, 0x00);  // draw into page 0
    HideGraphics(con);
    ClearGraphicsPlanes(con);
}

void InitGraphicsMode(Console& con) {
    GraphicsBios(con, 0x40);
    GraphicsBios(con, 0x42, 0xC0);  // 640 x 400, colour
}

void ShowGraphics(Console& con) { GraphicsBios(con, 0x40); }
void HideGraphics(Console& con) { GraphicsBios(con, 0x41); }

void SetPreviewColor(Console& con, uint8_t green, uint8_t red, uint8_t blue) {
    con.OutPort(0xAA, green);
    con.OutPort(0xAC, red);
    con.OutPort(0xAE, blue);
}

void ClearGraphicsPlanes(Console& con) {
    // Blue plane all set, the others clear: every dot is palette index 1.
    FillPlane(con, 0xA800, 0xFFFF);
    FillPlane(con, 0xB000, 0x0000);
    FillPlane(con, 0xB800, 0x0000);
    FillPlane(con, 0xE000, 0x0000);
}

void EndPreview(Console& con) {
    ClearGraphicsPlanes(con);
    HideGraphics(con);
    con.OutPort(0x6A, 0x00);  // back to the 8-colour digital palette mode
}

}  // namespace hueza
