// The emulated PC-98: text VRAM with attributes, the DOS console output, the key-definition
// table and keyboard, the graphics planes and palette, and the traffic a program sends them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/Encoding.h"

namespace hueza {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr int PlaneBytes = 32000;

// Editing keys in INT DCh order (key numbers 15h..1Fh).
enum class EditingKey : uint8_t {
    RollUp, RollDown, Insert, Delete, Up, Left, Right, Down, HomeClear, Help, ShiftHomeClear,
};
inline constexpr int EditingKeyCount = 11;
inline constexpr int FunctionKeyCount = 20;  // f.1-f.10, then SHIFT+f.1-f.10

// One key press as the PC-98 keyboard delivers it.
struct PcKey {
    enum class Kind : uint8_t { Byte, Editing, Function, Stop } kind = Kind::Byte;
    uint8_t value = 0;

    static PcKey Char(uint8_t b) { return {Kind::Byte, b}; }
    static PcKey Edit(EditingKey k) { return {Kind::Editing, static_cast<uint8_t>(k)}; }
    static PcKey Func(uint8_t index) { return {Kind::Function, index}; }
    static PcKey StopKey() { return {Kind::Stop, 0}; }
    bool operator==(const PcKey&) const = default;
};

// A record of what the program sent to the hardware, for tests.
struct Traffic {
    enum class Kind : uint8_t { Port, Interrupt, SegmentByte, SegmentWords } kind;
    uint16_t a = 0;       // port, interrupt number or segment
    uint16_t b = 0;       // value, or offset
    uint16_t value = 0;   // segment writes: the value
    uint32_t count = 0;   // SegmentWords: consecutive words of the same value
    Registers regs{};     // Interrupt: registers on entry
    std::vector<uint8_t> data;  // Interrupt: the DS:DX buffer on entry (INT DCh writes) or exit (reads)
};

class Machine {
public:
    Machine();

    // --- text screen
    struct Cell {
        uint16_t code = 0x20;
        uint8_t attr = 0xE1;
        bool operator==(const Cell&) const = default;
    };
    std::array<Cell, ScreenColumns * ScreenRows> text{};
    int cursorColumn = 0;  // 0-based
    int cursorRow = 0;
    bool cursorShown = true;
    uint8_t attribute = 0xE1;  // for console writes
    bool cleared = false;      // the program has cleared the screen at least once
    uint32_t bells = 0;

    Cell& At(int column, int row) { return text[static_cast<size_t>(row * ScreenColumns + column)]; }
    const Cell& At(int column, int row) const { return text[static_cast<size_t>(row * ScreenColumns + column)]; }

    // DOS console output, one byte at a time: controls, escape sequences, Shift-JIS pairs.
    void ConsoleOut(uint8_t byte);
    void ClearText();
    // Before the first clear, text output also goes here as a plain stream of bytes.
    std::function<void(uint8_t)> lineSink;

    // Shift-JIS of the character whose first cell is at (column, row), 1-based; empty on a right half.
    std::string CellText(int column, int row) const;
    // The Shift-JIS text of columns first..last of a row, 1-based.
    std::string RowText(int row, int first = 1, int last = ScreenColumns) const;
    uint8_t AttrAt(int column, int row) const { return At(column - 1, row - 1).attr; }

    // --- keyboard
    std::array<std::array<uint8_t, 16>, FunctionKeyCount> functionKeys{};
    std::array<std::array<uint8_t, 6>, EditingKeyCount> editingKeys{};
    void ResetKeyDefinitions();  // the MS-DOS power-on definitions
    std::deque<PcKey> keyboard;
    std::deque<uint8_t> pendingBytes;  // the rest of a key's definition
    bool breakCheck = true;
    // The next byte a DOS key read gives, through the definition table; false when no key waits.
    // A STOP key reports stop = true instead of a byte while the break check is on.
    bool NextKeyByte(uint8_t& byte, bool& stop);

    // --- graphics
    bool graphicsShown = false;
    uint8_t displayArea = 0;       // INT 18h AH=42h CH
    uint8_t paletteMode = 0;       // port 6Ah: 0 digital, 1 analog
    uint8_t paletteEntry = 0;      // port A8h in analog mode
    // G, R, B levels as written. Power-on: DOSBox-X's set (pc98-notes.md, "Default analog palette"):
    // the eight hues at 15, grey 7 at 8, the hues again at 10 from 9 on.
    std::array<std::array<uint8_t, 3>, 16> analogPalette{{
        {0, 0, 0}, {0, 0, 15}, {0, 15, 0}, {0, 15, 15}, {15, 0, 0}, {15, 0, 15}, {15, 15, 0}, {15, 15, 15},
        {7, 7, 7}, {0, 0, 10}, {0, 10, 0}, {0, 10, 10}, {10, 0, 0}, {10, 0, 10}, {10, 10, 0}, {10, 10, 10},
    }};
    std::array<uint8_t, 4> digitalPalette{0x37, 0x15, 0x26, 0x04};  // ports A8h, AAh, ACh, AEh
    uint8_t displayPage = 0, drawPage = 0;
    std::array<std::vector<uint8_t>, 4> planes;  // B, R, G, E: 32000 bytes each
    // Palette index of the dot at (x, y) of the shown page.
    uint8_t DotIndex(int x, int y) const;
    // The colour of palette index i as 8-bit RGB.
    std::array<uint8_t, 3> PaletteColor(uint8_t index) const;

    // --- what the program sends
    void Interrupt(uint8_t number, Registers& regs);
    void OutPort(uint16_t port, uint8_t value);
    void WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value);
    void WriteSegmentWord(uint16_t segment, uint16_t offset, uint16_t value);
    bool recordTraffic = false;
    std::vector<Traffic> traffic;

private:
    void PutCell(uint16_t code);
    void PutDoubleByte(uint8_t lead, uint8_t trail);
    void LineFeed();
    void Scroll();
    void EscapeSequence(uint8_t final);
    void Sgr();
    void KeyDefinitionService(Registers& regs);
    void Record(Traffic t);

    uint8_t leadByte = 0;
    int escapeState = 0;  // 0 none, 1 after ESC, 2 in CSI
    std::string escapeParams;
};

// Shift-JIS <-> the JIS word in text VRAM.
uint16_t SjisToJis(uint8_t lead, uint8_t trail);
void JisToSjis(uint16_t jis, uint8_t& lead, uint8_t& trail);
// NEC rows 9-11 (SJIS 8540h-869Eh) are half-width: one cell.
bool IsHalfWidthDouble(uint8_t lead, uint8_t trail);

}  // namespace hueza
