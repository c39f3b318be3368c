// Prints a code page 932 conversion in full, so the browser's table can be held against the
// host's C library: every code after a lead byte decoded, then every BMP code point encoded.
#include <cstdio>

#include "console/Encoding.h"
#include "platform/pc98/PerPlatform.h"

int main() {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!hueza::IsSjisLead(static_cast<uint8_t>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char32_t c = hueza::Cp932Decode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
            if (c != 0) std::printf("%02X%02X %04X\n", lead, trail, static_cast<unsigned>(c));
        }
    }
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const std::string bytes = hueza::Cp932Encode(c);
        if (bytes.empty()) continue;
        std::printf("U+%04X", static_cast<unsigned>(c));
        for (char b : bytes) std::printf(" %02X", static_cast<unsigned>(static_cast<unsigned char>(b)));
        std::printf("\n");
    }
}
