// Code page 932 as tables; the build writes them (tools/web/make_assets.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hueza {

inline constexpr int Cp932Leads = 60;    // 81h-9Fh and E0h-FCh
inline constexpr int Cp932Trails = 189;  // 40h-FCh
// By lead, then trail: the code point (all are in the BMP), 0 for none.
extern const char16_t Cp932DecodeTable[Cp932Leads * Cp932Trails];

// Code point and the code that stands for it, ascending by code point.
struct Cp932Pair {
    char16_t codePoint;
    uint16_t code;
};
extern const size_t Cp932EncodeCount;
extern const Cp932Pair Cp932EncodeTable[];

}  // namespace hueza
