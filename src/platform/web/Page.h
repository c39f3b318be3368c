// The browser page under the stand-in PC-98: frames handed to the page's canvas, keys awaited
// from the page's keyboard.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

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

// The bitmap of each character the screen shows, from the font files the page fetches (the
// layout tools/web/make_assets.py writes). The page copies each file into Space's room, then
// calls Added.
class PageFont {
public:
    uint8_t* Space(size_t size);
    void Added(bool complete);
    bool Has(uint32_t code) const { return code < bits_.size() && bits_[code] != nullptr; }
    int Width(uint32_t code) const { return widths_[code]; }
    const uint8_t* Bits(uint32_t code) const { return bits_[code]; }
    bool Complete() const { return complete_; }

private:
    std::vector<std::vector<uint8_t>> files_;
    std::array<const uint8_t*, 0x10000> bits_{};
    std::array<uint8_t, 0x10000> widths_{};
    bool complete_ = false;
};
PageFont& ThePageFont();

// Draws the program's frames into the dots the page's canvas shows, each time only the cells
// that changed since the frame before: drawing in JavaScript cost the first frame more than
// the program takes to reach it.
class PageFrames {
public:
    static constexpr int CellWidth = 8, CellHeight = 16;
    static constexpr int Width = ScreenColumns * CellWidth, Height = ScreenRows * CellHeight;
    static constexpr size_t CellCount = static_cast<size_t>(ScreenColumns * ScreenRows);

    PageFrames();
    ~PageFrames();
    PageFrames(const PageFrames&) = delete;
    PageFrames& operator=(const PageFrames&) = delete;
    void Hand(const Machine& machine);
    // Hand without handing: the frame drawn into Dots, the count of cells drawn.
    int Draw(const Machine& machine);
    const std::vector<uint32_t>& Dots() const { return dots_; }
    // Cells drawn without a glyph the font has not brought yet.
    int Waiting() const { return static_cast<int>(waiting_.count()); }
    static PageCell Look(const Machine& machine, int column, int row);
    // The page's calls between frames: the blink phase changed, or the rest of the font came.
    // Each redraws what it concerns and says how many cells that was.
    static int BlinkPhase(bool shown);
    static int FontCame();
    // Where the program's cursor is, shown or not (row * columns + column): the line the page
    // reads out where no value is edited (a question, a name being typed).
    static int Caret();

private:
    size_t StartOf(size_t i) const;
    void DrawCell(size_t i);
    int DrawMarked();

    std::array<PageCell, CellCount> cells_{};
    std::array<uint8_t, CellCount> spans_{};  // as last drawn: 0 for the right half of a character
    std::bitset<CellCount> marked_, blinking_, waiting_;
    std::vector<uint32_t> dots_;  // RGBA, as the canvas's image data takes it
    int cursor_ = -1;
    int caret_ = -1;
    bool blinkShown_ = true;
    bool first_ = true;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // what the marked cells drew, in dots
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
