// The text screen as every part of the program that writes on it counts it, and the message row,
// which the help line, the save question, the export's prompts and its messages share.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/Console.h"

namespace hueza {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// Text attribute memory: two bytes for each cell, the attribute first, so 160 bytes to a row.
inline constexpr uint16_t AttributeSegment = 0xA200;
inline constexpr uint16_t AttributeRowBytes = 2 * ScreenColumns;
// The offset of the attribute of the cell at (column, row), both from 1.
inline uint16_t AttributeOffset(uint16_t column, uint16_t row) {
    return static_cast<uint16_t>((row - 1) * AttributeRowBytes + (column - 1) * 2);
}

// Row 17, inside the upper box under the item table.
inline constexpr uint8_t MessageRow = 17;
inline constexpr uint8_t MessageColumn = 9;  // where help texts and messages begin

// A message on the message row from its first column, in white: leading spaces, the two texts,
// trailing spaces that cover what a longer text left.
void ShowMessage(Console& con, uint8_t lead, std::string_view first, std::string_view second, uint8_t trail);

}  // namespace hueza
