// Code page 932 from the tables the build writes, the same mapping as the host's C library gives.
#include "platform/pc98/PerPlatform.h"

#include <algorithm>

#include "platform/web/Cp932Table.h"

namespace hueza {

namespace {

// Packs the two lead ranges into 60 table rows without a gap: 81h-9Fh give 0 to 30, E0h goes on at
// 31, and FCh gives 59.
int LeadIndex(uint8_t lead) {
    if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
    if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 0x1F;
    return -1;
}

}  // namespace

char32_t Cp932Decode(uint8_t lead, uint8_t trail) {
    const int row = LeadIndex(lead);
    // Bytes outside these ranges must stop here, as the index below would otherwise leave the
    // table or land in another lead's row.
    if (row < 0 || trail < 0x40 || trail > 0xFC) return 0;
    return Cp932DecodeTable[static_cast<size_t>(row * Cp932Trails + (trail - 0x40))];
}

std::string Cp932Encode(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c >= 0xFF61 && c <= 0xFF9F) return std::string(1, static_cast<char>(0xA1 + (c - 0xFF61)));
    const Cp932Pair* end = Cp932EncodeTable + Cp932EncodeCount;
    const Cp932Pair* it =
        std::lower_bound(Cp932EncodeTable, end, c, [](const Cp932Pair& e, char32_t v) { return e.codePoint < v; });
    // The search gives the first entry not below c, so a character without a code lands on a
    // larger one or on the end, and gives an empty string.
    if (it == end || it->codePoint != c) return {};
    if (it->code < 0x100) return std::string(1, static_cast<char>(it->code));
    return {static_cast<char>(it->code >> 8), static_cast<char>(it->code & 0xFF)};
}

}  // namespace hueza
