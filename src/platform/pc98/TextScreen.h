// The PC-98 text screen: 80 x 25 cells of a VRAM code word and an attribute byte, the cursor,
// and the DOS console output that writes into it (controls, escape sequences, Shift-JIS pairs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/Encoding.h"
#include "console/ScreenPlaces.h"

namespace hueza {

// Attribute bits: 0 show, 1 blink, 2 reverse, 3 underline, 4 vertical line, 5 blue, 6 red, 7 green.
inline constexpr uint8_t PowerOnAttribute = 0xE1;  // white, shown

class TextScreen {
public:
    struct Cell {
        uint16_t code = 0x20;
        uint8_t attr = PowerOnAttribute;
        bool operator==(const Cell&) const = default;
    };

    // DOS console output, one byte at a time.
    void Out(uint8_t c);
    void Clear();
    void MoveCursor(int column, int row);                   // 0-based
    void SetAttribute(uint8_t attr) { attribute_ = attr; }  // for console writes
    // A write into segment A200h: the attribute byte of a cell, the code stays.
    void WriteAttributeByte(uint16_t offset, uint8_t value);

    // Before the first clear, and again after a child until the next one, the console output is
    // also a plain stream of bytes for this sink.
    void SetLineSink(std::function<void(uint8_t)> sink) { lineSink_ = std::move(sink); }
    void StartLineStream() { cleared_ = false; }

    const Cell& At(int column, int row) const { return cells_[static_cast<size_t>(row * ScreenColumns + column)]; }
    int CursorColumn() const { return cursorColumn_; }  // 0-based
    int CursorRow() const { return cursorRow_; }
    bool CursorShown() const { return cursorShown_; }
    uint8_t Attribute() const { return attribute_; }
    bool Cleared() const { return cleared_; }  // cleared since the line stream last began
    uint32_t Bells() const { return bells_; }

    // Shift-JIS of the character whose first cell is at (column, row), 1-based; empty on a right half.
    std::string CellText(int column, int row) const;
    // The Shift-JIS text of columns first..last of a row, 1-based.
    std::string RowText(int row, int first = 1, int last = ScreenColumns) const;
    uint8_t AttrAt(int column, int row) const { return At(column - 1, row - 1).attr; }

private:
    Cell& CellAt(int column, int row) { return cells_[static_cast<size_t>(row * ScreenColumns + column)]; }
    void PutCell(uint16_t code);
    void PutDoubleByte(uint8_t lead, uint8_t trail);
    void LineFeed();
    void Scroll();
    bool InEscape(uint8_t c);
    void EscapeSequence(uint8_t final);
    void Sgr();

    std::array<Cell, ScreenColumns * ScreenRows> cells_{};
    int cursorColumn_ = 0, cursorRow_ = 0;
    bool cursorShown_ = true;
    uint8_t attribute_ = PowerOnAttribute;
    bool cleared_ = false;
    uint32_t bells_ = 0;
    std::function<void(uint8_t)> lineSink_;
    uint8_t leadByte_ = 0;
    int escapeState_ = 0;  // 0 none, 1 after ESC, 2 in CSI
    std::string escapeParams_;
};

// Shift-JIS <-> the JIS word in text VRAM.
uint16_t SjisToJis(uint8_t lead, uint8_t trail);
void JisToSjis(uint16_t jis, uint8_t& lead, uint8_t& trail);
// NEC rows 9-11 (SJIS 8540h-869Eh) are half-width: one cell.
bool IsHalfWidthDouble(uint8_t lead, uint8_t trail);

}  // namespace hueza
