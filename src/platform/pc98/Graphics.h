// The PC-98 graphics: four planes, the shown and drawn page, the digital and analog palettes and
// the display switch, as INT 18h, the palette ports and the plane segments set them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/Console.h"

namespace hueza {

inline constexpr int PlaneBytes = 32000;

class Graphics {
public:
    Graphics();

    // INT 18h: AH=40h shows, 41h hides the graphics, 42h sets the display area (CH).
    void Bios(const Registers& regs);
    // Ports 6Ah (mode), A4h/A6h (pages), A8h-AEh (palette); other ports are not the graphics'.
    void OutPort(uint16_t port, uint8_t value);
    // A byte into segment A800h, B000h, B800h or E000h; false for any other segment.
    bool WritePlane(uint16_t segment, uint16_t offset, uint8_t value);
    // COUNT words of VALUE from the plane's start, as WritePlane would store them one by one.
    bool FillPlane(uint16_t segment, uint16_t count, uint16_t value);

    bool Shown() const { return shown_; }
    uint8_t DisplayArea() const { return displayArea_; }
    uint8_t PaletteMode() const { return paletteMode_; }  // 0 digital (8 colours), 1 analog (16)
    // G, R, B levels of an analog entry as written.
    uint8_t DisplayPage() const { return displayPage_; }
    uint8_t DrawPage() const { return drawPage_; }
    const std::array<uint8_t, 3>& AnalogLevels(uint8_t index) const { return analogPalette_[index & 15u]; }
    const std::vector<uint8_t>& Plane(size_t plane) const { return planes_[plane]; }  // B, R, G, E
    // Palette index of the dot at (x, y).
    uint8_t DotIndex(int x, int y) const;
    // The colour of palette index i as 8-bit RGB.
    std::array<uint8_t, 3> PaletteColor(uint8_t index) const;

private:
    // The plane a segment names (null where it names none, or the fourth plane outside 16-colour
    // mode); isPlane says whether it names one at all.
    std::vector<uint8_t>* PlaneAt(uint16_t segment, bool& isPlane);

    bool shown_ = false;
    uint8_t displayArea_ = 0;   // INT 18h AH=42h CH
    uint8_t paletteMode_ = 0;   // port 6Ah: 0 digital, 1 analog
    uint8_t paletteEntry_ = 0;  // port A8h in analog mode
    // Power-on: the levels DOSBox-X's PC-98 starts with (other emulators start with others): the
    // eight hues at 15, grey 7 at 8, the hues again at 10 from 9 on.
    std::array<std::array<uint8_t, 3>, 16> analogPalette_{{
        {0, 0, 0},
        {0, 0, 15},
        {0, 15, 0},
        {0, 15, 15},
        {15, 0, 0},
        {15, 0, 15},
        {15, 15, 0},
        {15, 15, 15},
        {7, 7, 7},
        {0, 0, 10},
        {0, 10, 0},
        {0, 10, 10},
        {10, 0, 0},
        {10, 0, 10},
        {10, 10, 0},
        {10, 10, 10},
    }};
    std::array<uint8_t, 4> digitalPalette_{0x37, 0x15, 0x26, 0x04};  // ports A8h, AAh, ACh, AEh
    uint8_t displayPage_ = 0, drawPage_ = 0;
    std::array<std::vector<uint8_t>, 4> planes_;  // B, R, G, E: 32000 bytes each
};

}  // namespace hueza
