// Code page 932 from the table the build writes (tools/web/make_assets.py), the same mapping as
// the host's C library gives.
#include "platform/host/Cp932.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/Encoding.h"

namespace hueza {

namespace {

#include "Cp932Table.inc"  // DecodeTable, EncodeTable

constexpr int Trails = 0xFD - 0x40;

int LeadIndex(uint8_t lead) {
    if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
    if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 0x1F;
    return -1;
}

}  // namespace

char32_t Cp932Decode(uint8_t lead, uint8_t trail) {
    const int row = LeadIndex(lead);
    if (row < 0 || trail < 0x40 || trail > 0xFC) return 0;
    return DecodeTable[static_cast<size_t>(row * Trails + (trail - 0x40))];
}

std::string Cp932Encode(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c >= 0xFF61 && c <= 0xFF9F) return std::string(1, static_cast<char>(0xA1 + (c - 0xFF61)));
    const auto* end = EncodeTable + std::size(EncodeTable);
    const auto* it = std::lower_bound(EncodeTable, end, c, [](const auto& e, char32_t v) { return e[0] < v; });
    if (it == end || (*it)[0] != c) return {};
    const auto code = static_cast<uint16_t>((*it)[1]);
    if (code < 0x100) return std::string(1, static_cast<char>(code));
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

}  // namespace hueza
