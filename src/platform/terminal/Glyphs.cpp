#include "platform/terminal/Glyphs.h"

#include <mutex>
#include <unordered_map>

#include "console/Encoding.h"
#include "platform/pc98/PerPlatform.h"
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

// A double-byte character as the PC-98 draws it.
char32_t DoubleByteCodePoint(uint8_t lead, uint8_t trail) {
    const unsigned code = lead * 256u + trail;
    if (code >= 0x86A2 && code <= 0x86ED) return 0x2500 + (code - 0x86A2);  // NEC box pieces
    if (code >= 0x8643 && code <= 0x867E) return 0x2500 + (code - 0x8643);  // their half-width twins
    if (code >= 0x8680 && code <= 0x868F) return 0x2500 + (code - 0x8644);
    const char32_t c = Cp932Decode(lead, trail);
    if (c != 0) return c;
    // A code with no glyph here shows a middle dot as wide as its cell: ･ or ・.
    return IsHalfWidthDouble(lead, trail) ? 0xFF65 : 0x30FB;
}

char32_t SingleByteCodePoint(uint8_t b) {
    switch (b) {
        case 0x5C: return 0xA5;  // the ANK font shows a yen sign
        case 0x1C: return 0x2192;
        case 0x1D: return 0x2190;
        case 0x1E: return 0x2191;
        case 0x1F: return 0x2193;
        case 0x95: return 0x2500;
        case 0x96: return 0x2502;
        case 0x98: return 0x250C;
        case 0x99: return 0x2510;
        case 0x9A: return 0x2514;
        case 0x9B: return 0x2518;
        case 0x8F: return 0x253C;
        case 0x90: return 0x2534;
        case 0x91: return 0x252C;
        case 0x92: return 0x2524;
        case 0x93: return 0x251C;
        case 0x9C: return 0x256D;
        case 0x9D: return 0x256E;
        case 0x9E: return 0x2570;
        case 0x9F: return 0x256F;
        default: break;
    }
    if (b >= 0x21 && b <= 0x7E) return b;
    if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1u);  // half-width katakana
    return ' ';
}

Glyph MakeDoubleGlyph(uint16_t code) {
    const uint8_t low = static_cast<uint8_t>(code & 0x7F), high = static_cast<uint8_t>(code >> 8);
    uint8_t lead = 0, trail = 0;
    JisToSjis(static_cast<uint16_t>(((low + 0x20) << 8) | high), lead, trail);
    const char32_t cp = DoubleByteCodePoint(lead, trail);
    Glyph g;
    g.text = Utf8(cp);
    g.cells = IsHalfWidthDouble(lead, trail) ? 1 : 2;
    g.wide = TerminalWidth(cp) == 2;
    if (g.cells == 2 && !g.wide) {
        const char arm = cp >= 0x2500 && cp <= 0x254B ? RightArm[cp - 0x2500] : 0;
        g.filler = arm == 1 ? "\u2500" : arm == 2 ? "\u2501" : " ";
        if (cp >= 0x2504 && cp <= 0x250B && arm != 0) g.filler = g.text;  // dashes go on dashing
    }
    return g;
}

}  // namespace

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

int TerminalWidth(char32_t c) {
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

std::string SjisToUtf8(std::string_view sjis) {
    std::string out;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(sjis[i]);
        if (IsSjisLead(b) && i + 1 < sjis.size()) {
            out += Utf8(DoubleByteCodePoint(b, static_cast<uint8_t>(sjis[i + 1])));
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            out += static_cast<char>(b);
        } else {
            out += Utf8(SingleByteCodePoint(b));
        }
    }
    return out;
}

std::string CodePointToSjis(char32_t c) {
    if (c == 0xA5) return "\x5C";
    if (c >= 0x2500 && c <= 0x254B) {  // the NEC box pieces, which CP932 does not have
        const unsigned code = 0x86A2 + (c - 0x2500);
        return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    }
    return Cp932Encode(c);
}

}  // namespace hueza
