// The renderer's diffs through a real terminal emulator against a full repaint of the same machine:
// whatever is written, in whatever colours and over whatever graphics, the two screens are the same.
#include "platform/terminal/Renderer.h"
#include "Input.h"
#include "VtScreen.h"
#include "platform/pc98/Machine.h"

using namespace hueza;
using hueza::fuzz::Fail;
using hueza::fuzz::Input;
using hueza::test::VtScreen;

namespace {

void ShowGraphics(Machine& m, bool on) {
    Registers regs;
    regs.SetAh(on ? 0x40 : 0x41);
    m.Interrupt(0x18, regs);
}

void Compare(const Machine& m, ColorDepth depth, const VtScreen& vt) {
    Renderer full(depth, Renderer::Backs::Explicit);
    VtScreen expected;
    expected.Feed(full.Frame(m));
    // Every shown ASCII letter stands in its own column: nothing before it drew wider than its cells.
    for (int row = 0; row < ScreenRows; ++row)
        for (int col = 0; col < ScreenColumns; ++col) {
            const TextScreen::Cell& cell = m.Text().At(col, row);
            if (cell.code > 0x20 && cell.code < 0x7F && cell.code != 0x5C && (cell.attr & 0x01) &&
                expected.Char(col + 1, row + 1) != cell.code)
                Fail("a character out of its column", std::to_string(col + 1) + "," + std::to_string(row + 1));
        }
    const std::string difference = vt.FirstDifference(vt.Looks(), expected.Looks());
    if (!difference.empty()) Fail("diffs against a full repaint", difference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const ColorDepth depth = in.Below(2) == 0 ? ColorDepth::TrueColor : ColorDepth::Palette256;
    Machine m;
    m.OutPort(0x6A, static_cast<uint8_t>(in.Below(2)));  // digital or analog palette
    Renderer r(depth);
    VtScreen vt;
    vt.SetOwnDefaultBack({10, 20, 30});
    while (!in.Empty()) {
        switch (in.Below(8)) {
            case 0: {  // text through the console, in a colour
                const auto column = static_cast<int>(in.Below(ScreenColumns));
                m.Text().MoveCursor(column, static_cast<int>(in.Below(ScreenRows)));
                m.Text().SetAttribute(in.Byte());
                for (char c : in.Bytes(in.Below(6) + 1)) m.Text().Out(static_cast<uint8_t>(c));
                break;
            }
            case 1: {  // an attribute byte
                const auto offset = static_cast<uint16_t>(in.Word() % 2000 * 2);
                m.WriteSegmentByte(0xA200, offset, in.Byte());
                break;
            }
            case 2: ShowGraphics(m, in.Below(2) == 0); break;
            case 3: {  // a palette level
                m.OutPort(0xA8, static_cast<uint8_t>(in.Below(16)));
                const auto port = static_cast<uint16_t>(0xAA + 2 * in.Below(3));
                m.OutPort(port, static_cast<uint8_t>(in.Below(16)));
                break;
            }
            case 4: {  // a run of graphics dots in one plane
                const uint16_t planes[] = {0xA800, 0xB000, 0xB800, 0xE000};
                const uint16_t plane = planes[in.Below(4)];
                const uint16_t at = static_cast<uint16_t>(in.Word() % PlaneBytes);
                const uint8_t value = in.Byte();
                for (uint16_t i = 0; i < 80 * 16 && at + i < PlaneBytes; ++i) m.WriteSegmentByte(plane, at + i, value);
                break;
            }
            case 5: r.Invalidate(); break;
            default: vt.Feed(r.Frame(m)); break;
        }
    }
    vt.Feed(r.Frame(m));
    Compare(m, depth, vt);
    return 0;
}
