// Turns the machine's text screen (and the graphics behind it) into terminal output, sending
// only what changed since the last frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host/Machine.h"

namespace hueza {

enum class ColorDepth : uint8_t { TrueColor, Palette256 };

// The colour depth the terminal announces through COLORTERM.
ColorDepth DepthFromEnvironment(const char* colorterm);
// The nearest xterm 256-colour entry (16..255) to an RGB colour.
int Nearest256(uint8_t r, uint8_t g, uint8_t b);

class Renderer {
public:
    explicit Renderer(ColorDepth depth) : depth_(depth) {}

    // The bytes that bring the terminal from the last frame to this one; all cells after Invalidate.
    std::string Frame(const Machine& machine);
    void Invalidate() { valid_ = false; }

    struct Pen {
        std::array<uint8_t, 3> fg{}, bg{};
        bool blink = false, underline = false;
        bool operator==(const Pen&) const = default;
    };
    struct Shown {
        std::string text;   // glyph and filler; empty for the right half of a two-cell character
        Pen pen;
        uint8_t cells = 1;
        bool wide = false;
        bool operator==(const Shown&) const = default;
    };
    static Shown CellLook(const Machine& machine, int column, int row);  // 0-based

private:
    void MoveTo(std::string& out, int column, int row);
    void SetPen(std::string& out, const Pen& pen);
    void AppendColor(std::string& out, bool foreground, const std::array<uint8_t, 3>& c) const;

    ColorDepth depth_;
    bool valid_ = false;
    std::array<Shown, ScreenColumns * ScreenRows> last_{};
    Pen pen_{};
    bool penKnown_ = false;
    int column_ = -1, row_ = -1;  // the terminal cursor, when known
    bool cursorShown_ = true;
    bool cursorKnown_ = false;
};

}  // namespace hueza
