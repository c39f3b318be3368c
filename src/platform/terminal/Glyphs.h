// What each text VRAM cell looks like in a UTF-8 terminal, and the conversions between
// Shift-JIS and UTF-8 that the terminal needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hueza {

struct Glyph {
    std::string text;    // UTF-8, one character
    int cells = 1;       // PC-98 cells it covers: 1 or 2
    bool wide = false;   // terminals show it two columns wide
    std::string filler;  // for a two-cell character shown narrow: what fills its second column
};

// The glyph of a VRAM code word (a left cell for two-cell characters).
Glyph GlyphOf(uint16_t code);
// Terminal columns of a code point: 2 for East Asian wide and full-width, else 1.
int TerminalWidth(char32_t c);
std::string Utf8(char32_t c);
// Shift-JIS text to UTF-8 as the PC-98 shows it (NEC box pieces included).
std::string SjisToUtf8(std::string_view sjis);
// One code point to its Shift-JIS bytes; empty when it has none.
std::string CodePointToSjis(char32_t c);

}  // namespace hueza
