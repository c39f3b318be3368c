// The browser page under the stand-in PC-98: frames handed to the page's canvas, keys awaited
// from the page's keyboard.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc98/HostConsole.h"
#include "platform/pc98/Machine.h"
#include "platform/terminal/KeyDecoder.h"

namespace hueza {

// One cell as the page draws it: up to two glyphs left to right (a glyph and what fills the
// second cell of a two-cell character shown narrow), ink and ground as 0xRRGGBB.
struct PageCell {
    uint32_t glyphs[2] = {0, 0};
    uint32_t ink = 0;
    uint32_t ground = 0;
    uint32_t flags = 0;  // PageCellFlags
    bool operator==(const PageCell&) const = default;
};
enum PageCellFlags : uint32_t { Underline = 1, Blink = 2, TwoCells = 8 };  // reverse is in the colours

// Hands the page only the cells that changed since the frame before.
class PageFrames {
public:
    void Hand(const Machine& machine);
    static PageCell Look(const Machine& machine, int column, int row);

private:
    std::array<PageCell, ScreenColumns * ScreenRows> cells_{};
    std::array<uint16_t, ScreenColumns * ScreenRows> changed_{};
    bool first_ = true;
};

// The page's key presses come as the bytes a terminal would send for them, so the browser takes
// exactly the host's key table.
class PageKeys final : public KeySource {
public:
    explicit PageKeys(PageFrames& frames) : frames_(frames) {}
    void WaitForKeys(Machine& machine) override;

private:
    PageFrames& frames_;
    KeyDecoder decoder_;
    long now_ = 0;
};

}  // namespace hueza
