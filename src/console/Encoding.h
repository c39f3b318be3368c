// Shift-JIS and UTF-8 as the program and the platform under it both read them.
#pragma once

#include <cstdint>
#include <string_view>

namespace hueza {

// The first byte of a Shift-JIS double-byte character.
inline bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// How many bytes the UTF-8 sequence that starts with this byte has.
inline uint8_t Utf8Length(uint8_t first) { return first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4; }

// The code point of the UTF-8 sequence at the start of the bytes: 0 for none, U+FFFD when it is cut short.
inline char32_t DecodeUtf8(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto b = [&](uint8_t i) { return static_cast<char32_t>(static_cast<uint8_t>(bytes[i])); };
    const uint8_t length = Utf8Length(static_cast<uint8_t>(bytes[0]));
    if (bytes.size() < length) return 0xFFFD;
    switch (length) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:  // in 32 bits: a 16-bit char32_t (clang's MSP430 target) keeps the low half
            return static_cast<char32_t>((uint32_t{b(0) & 0x07} << 18) | (uint32_t{b(1) & 0x3F} << 12) |
                                         ((b(2) & 0x3F) << 6) | (b(3) & 0x3F));
    }
}

inline bool IsUtf8Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of a well-formed UTF-8 sequence of two or more bytes at the start, else 0.
inline uint8_t Utf8Sequence(std::string_view s) {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t first = at(0);
    uint8_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < length || at(1) < low || at(1) > high) return 0;
    for (uint8_t i = 2; i < length; ++i) {
        if (!IsUtf8Continuation(at(i))) return 0;
    }
    return length;
}

}  // namespace hueza
