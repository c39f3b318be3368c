/*
 * Holds the graphics memory and display settings, and works out the colour of a dot from them.
 * Bios, OutPort, WritePlane and FillPlane change the state; a reader calls DotIndex for a dot's
 * palette index and PaletteColor for its RGB. The palette mode ties them together: it decides
 * which palette a port write reaches, whether the fourth plane takes writes, and how many planes
 * make up an index.
 */
#include "platform/pc98/Graphics.h"

#include <algorithm>

namespace hueza {

namespace {

// The order matters: a plane's position here is its bit in DotIndex's result.
constexpr uint16_t PlaneSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};

}  // namespace

Graphics::Graphics() {
    for (auto& p : planes_) p.assign(PlaneBytes, 0);
}

void Graphics::Bios(const Registers& regs) {
    if (regs.Ah() == 0x40) shown_ = true;
    if (regs.Ah() == 0x41) shown_ = false;
    if (regs.Ah() == 0x42) displayArea_ = regs.Ch();
}

void Graphics::OutPort(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x6A:
            if (value <= 1) paletteMode_ = value;
            break;
        case 0xA4: displayPage_ = value & 1; break;
        case 0xA6: drawPage_ = value & 1; break;
        // In analog mode this selects the entry that later level writes change, so it has to come
        // first; the entry does not advance by itself.
        case 0xA8:
            if (paletteMode_ == 1)
                paletteEntry_ = value & 15;
            else
                digitalPalette_[0] = value;
            break;
        case 0xAA:
        case 0xAC:
        case 0xAE: {
            const size_t slot = (port - 0xA8u) / 2u;  // 1 green, 2 red, 3 blue
            if (paletteMode_ == 1) {
                // Levels are kept green, red, blue: port ACh gives slot 2, so level 1, red.
                analogPalette_[paletteEntry_][slot - 1] = value;
            } else {
                digitalPalette_[slot] = value;
            }
            break;
        }
        default: break;
    }
}

std::vector<uint8_t>* Graphics::PlaneAt(uint16_t segment, bool& isPlane) {
    for (size_t plane = 0; plane < 4; ++plane) {
        if (segment != PlaneSegments[plane]) continue;
        isPlane = true;
        // isPlane is already true, so the write counts as handled though nothing is stored.
        if (plane == 3 && paletteMode_ != 1) return nullptr;  // the fourth plane exists only in 16-colour mode
        return &planes_[plane];
    }
    isPlane = false;
    return nullptr;
}

bool Graphics::FillPlane(uint16_t segment, uint16_t count, uint16_t value) {
    bool isPlane = false;
    std::vector<uint8_t>* plane = PlaneAt(segment, isPlane);
    // Widened before doubling, then cut to the plane: a count of 65535 fills 32000 bytes, not
    // 131070.
    const size_t bytes = std::min<size_t>(size_t{count} * 2, PlaneBytes);
    for (size_t i = 0; plane != nullptr && i < bytes; ++i)
        (*plane)[i] = static_cast<uint8_t>(i % 2 == 0 ? value : value >> 8);
    return isPlane;
}

bool Graphics::WritePlane(uint16_t segment, uint16_t offset, uint8_t value) {
    bool isPlane = false;
    std::vector<uint8_t>* plane = PlaneAt(segment, isPlane);
    if (plane != nullptr && offset < PlaneBytes) (*plane)[offset] = value;
    return isPlane;
}

uint8_t Graphics::DotIndex(int x, int y) const {
    // A line is 80 bytes with the leftmost dot in bit 7: (10, 2) is byte 161, bit 5. The caller
    // keeps x and y inside 640 by 400.
    const size_t byte = static_cast<size_t>(y * 80 + x / 8);
    const int bit = 7 - x % 8;
    uint8_t index = 0;
    for (int plane = 0; plane < (paletteMode_ == 1 ? 4 : 3); ++plane)
        if ((planes_[static_cast<size_t>(plane)][byte] >> bit) & 1) index = static_cast<uint8_t>(index | (1 << plane));
    return index;
}

std::array<uint8_t, 3> Graphics::PaletteColor(uint8_t index) const {
    if (paletteMode_ == 1) {
        const auto& grb = analogPalette_[index & 15u];
        // Reordered to red, green, blue; times 17 stretches 0-15 to 0-255, so 7 becomes 119.
        return {static_cast<uint8_t>((grb[1] & 15) * 17), static_cast<uint8_t>((grb[0] & 15) * 17),
                static_cast<uint8_t>((grb[2] & 15) * 17)};
    }
    // Ports A8h, AAh, ACh, AEh hold entries 3/7, 1/5, 2/6, 0/4 (high nibble first).
    static const uint8_t portOf[8] = {3, 1, 2, 0, 3, 1, 2, 0};
    const unsigned i = index & 7u;
    const uint8_t pair = digitalPalette_[portOf[i]];
    // With the initial palette, index 5 takes the low nibble of 15h: 5 is green plus blue, so
    // cyan.
    const unsigned grb = (i < 4 ? pair >> 4 : pair) & 7u;
    return {static_cast<uint8_t>(grb & 2 ? 255 : 0), static_cast<uint8_t>(grb & 4 ? 255 : 0),
            static_cast<uint8_t>(grb & 1 ? 255 : 0)};
}

}  // namespace hueza
