/*
 * Converts text between Shift-JIS and UTF-8 one character at a time, with a Unicode code point as
 * the step between. Towards UTF-8, SjisToUtf8 splits the bytes into pairs and singles, looks each
 * up in the matching table function and encodes the result with Utf8. The way back goes through
 * CodePointToSjis and gives up on the first character it cannot convert. ShownName stands apart:
 * it converts nothing and only escapes what should not reach a terminal raw. No state is kept
 * between calls.
 */
#include "platform/pc98/CodePage.h"

#include "console/Encoding.h"
#include "platform/pc98/PerPlatform.h"
#include "platform/pc98/TextScreen.h"

namespace hueza {

// A double-byte character as the PC-98 draws it.
char32_t DoubleByteCodePoint(uint8_t lead, uint8_t trail) {
    const unsigned code = lead * 256u + trail;
    if (code >= 0x86A2 && code <= 0x86ED) return 0x2500 + (code - 0x86A2);  // NEC box pieces
    if (code >= 0x8643 && code <= 0x867E) return 0x2500 + (code - 0x8643);  // their half-width twins
    // The offset is one more than in the range above because 0x867F is skipped, as 0x7F is never a
    // trail byte: 0x867E gives U+253B and 0x8680 gives U+253C.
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
    // 0x5C lies in this range too, so the switch has to come first for it to become the yen sign.
    if (b >= 0x21 && b <= 0x7E) return b;
    if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1u);  // half-width katakana
    return ' ';
}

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

std::string SjisToUtf8(std::string_view sjis) {
    std::string out;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(sjis[i]);
        // A lead byte that ends the text has no trail to read and is handled as a single byte
        // below.
        if (IsSjisLead(b) && i + 1 < sjis.size()) {
            out += Utf8(DoubleByteCodePoint(b, static_cast<uint8_t>(sjis[i + 1])));
            // Steps over the trail, which could otherwise be taken for a character of its own,
            // such as 0x5C for a yen sign.
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            // Control bytes stay control bytes here, so a line feed survives; the arrows for 0x1C
            // to 0x1F appear only when SingleByteCodePoint is called directly.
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
        // U+2502 gives 0x86A4. The half-width twin 0x8645 also decodes to U+2502, so it comes back
        // as the full-width code.
        const unsigned code = 0x86A2 + (c - 0x2500);
        return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    }
    return Cp932Encode(c);
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const uint8_t length = Utf8Sequence(utf8.substr(i));
        // One bad sequence voids the whole result, so a caller never gets a shortened name.
        // DecodeUtf8 below relies on this check.
        if (length == 0) return std::nullopt;
        const std::string sjis = CodePointToSjis(DecodeUtf8(utf8.substr(i, length)));
        if (sjis.empty()) return std::nullopt;
        out += sjis;
        i += length;
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start that is no control character, else 0.
size_t PrintableUtf8(std::string_view s) {
    const auto first = static_cast<uint8_t>(s[0]);
    if (first < 0x80) return first >= 0x20 && first < 0x7F ? 1 : 0;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (first == 0xC2 && s.size() > 1 && static_cast<uint8_t>(s[1]) < 0xA0) return 0;  // the C1 controls
    return Utf8Sequence(s);
}

}  // namespace

std::string ShownName(std::string_view name) {
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        if (const size_t length = PrintableUtf8(name.substr(i)); length != 0) {
            shown.append(name.substr(i, length));
            i += length;
            continue;
        }
        constexpr char Hex[] = "0123456789ABCDEF";
        // Only one byte is escaped before trying again at the next, so good text after a bad byte
        // is kept. C2 9B becomes \xC2\x9B in two rounds.
        const auto b = static_cast<uint8_t>(name[i++]);
        shown += "\\x";
        shown += Hex[b >> 4];
        shown += Hex[b & 15];
    }
    return shown;
}

}  // namespace hueza
