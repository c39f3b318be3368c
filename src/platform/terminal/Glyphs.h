// What each text VRAM cell looks like in a UTF-8 terminal. Its text comes from the PC-98's
// characters (CodePage.h), which the terminal's users reach through here too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc98/CodePage.h"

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

}  // namespace hueza
