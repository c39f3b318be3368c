/*
 * Turns a text VRAM code word into the UTF-8 text and column layout a terminal needs. GlyphOf
 * looks in a process-wide cache first; on a miss it decodes the code as single-byte or double-byte
 * and keeps the result. Double-byte codes go through JIS and Shift JIS to a code point, whose
 * terminal width decides whether a filler must make up the second column.
 */
#include "platform/terminal/Glyphs.h"

#include <mutex>
#include <unordered_map>

#include "console/Encoding.h"
#include "platform/pc98/TextScreen.h"

namespace hueza {

namespace {

// Right-arm weight of U+2500..U+254B: 0 none, 1 light, 2 heavy; what fills the second column.
constexpr char RightArm[76] = {
    1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0,              // 2500-250B
    1, 2, 1, 2, 0, 0, 0, 0,                          // 250C-2513
    1, 2, 1, 2, 0, 0, 0, 0,                          // 2514-251B
    1, 2, 1, 1, 1, 2, 2, 2,                          // 251C-2523
    0, 0, 0, 0, 0, 0, 0, 0,                          // 2524-252B
    1, 1, 2, 2, 1, 1, 2, 2,                          // 252C-2533
    1, 1, 2, 2, 1, 1, 2, 2,                          // 2534-253B
    1, 1, 2, 2, 1, 1, 1, 1, 2, 1, 2, 2, 2, 1, 2, 2,  // 253C-254B
};

Glyph MakeDoubleGlyph(uint16_t code) {
    const uint8_t low = static_cast<uint8_t>(code & 0x7F), high = static_cast<uint8_t>(code >> 8);
    uint8_t lead = 0, trail = 0;
    // The low byte plus 0x20 is the first JIS byte and the high byte the second: 0x2101 gives
    // 0x2121. Bit 7 of the low byte is masked off, so it never changes the glyph.
    JisToSjis(static_cast<uint16_t>(((low + 0x20) << 8) | high), lead, trail);
    const char32_t cp = DoubleByteCodePoint(lead, trail);
    Glyph g;
    g.text = Utf8(cp);
    g.cells = IsHalfWidthDouble(lead, trail) ? 1 : 2;
    g.wide = TerminalWidth(cp) == 2;
    if (g.cells == 2 && !g.wide) {
        const char arm = cp >= 0x2500 && cp <= 0x254B ? RightArm[cp - 0x2500] : '\0';
        // U+251D has index 29, a heavy right arm, so a heavy line joins it to the next cell.
        g.filler = arm == 1 ? "\u2500" : arm == 2 ? "\u2501" : " ";
        if (cp >= 0x2504 && cp <= 0x250B && arm != 0) g.filler = g.text;  // dashes go on dashing
    }
    return g;
}

}  // namespace

int TerminalWidth(char32_t c) {
    // Half-width katakana start at U+FF61, just past a range's end, and count as one column.
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

Glyph GlyphOf(uint16_t code) {
    static std::mutex lock;
    static std::unordered_map<uint16_t, Glyph> cache;
    // Held through the miss as well, since the insertion changes the map; callers get a copy.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(code); it != cache.end()) return it->second;
    Glyph g;
    if ((code >> 8) == 0) {
        g.text = Utf8(SingleByteCodePoint(static_cast<uint8_t>(code)));
    } else {
        g = MakeDoubleGlyph(code);
    }
    cache.emplace(code, g);
    return g;
}

}  // namespace hueza
