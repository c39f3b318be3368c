// Turns the machine's text screen (and the graphics behind it) into terminal output, sending
// only what changed since the last frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc98/Machine.h"

namespace hueza {

enum class ColorDepth : uint8_t { TrueColor, Palette256 };

// The colour depth the terminal announces through COLORTERM.
ColorDepth DepthFromEnvironment(const char* colorterm);
// The nearest xterm 256-colour entry (16..255) to an RGB colour.
int Nearest256(uint8_t r, uint8_t g, uint8_t b);

// With 24-bit colour the colour behind most cells (black, or the graphics of the background
// preview) becomes the terminal's default background (OSC 11), and those cells are sent on the
// default: switching the preview on or off is then one sequence, not every cell again.
class Renderer {
public:
    using Rgb = std::array<uint8_t, 3>;
    enum class Backs : uint8_t { OnTheDefault, Explicit };
    explicit Renderer(ColorDepth depth, Backs backs = Backs::OnTheDefault)
        : depth_(depth), onDefault_(depth == ColorDepth::TrueColor && backs == Backs::OnTheDefault) {}
    Renderer(const Renderer&) = delete;  // 96 KB of cells: never a temporary on the stack
    Renderer& operator=(const Renderer&) = delete;

    // The depth the terminal turned out to take, before the first frame; backs as constructed.
    void UseDepth(ColorDepth depth, Backs backs) {
        depth_ = depth;
        onDefault_ = depth == ColorDepth::TrueColor && backs == Backs::OnTheDefault;
        Invalidate();
    }

    // The bytes that bring the terminal from the last frame to this one; all cells after Invalidate.
    // Only the first `rows` rows are sent: a terminal one row short still shows a screen whose
    // last row holds nothing.
    std::string Frame(const Machine& machine, int rows = ScreenRows);
    void Invalidate() {
        valid_ = false;
        cleared_ = false;
    }
    // The terminal has just been cleared with SGR 0, the cursor hidden and at home: all cells
    // again, without saying what the clear said.
    void Cleared() {
        valid_ = false;
        cleared_ = true;
    }
    // True when frames may set the terminal's default background, which must then be reset.
    bool SetsDefaultBackground() const { return onDefault_; }
    // For a terminal that does not take OSC 11: every cell keeps its own background. Before the first frame.
    void KeepBacksExplicit() { onDefault_ = false; }
    static constexpr const char* ResetDefaultBackground = "\x1B]111\x07";

    struct Pen {
        Rgb fg{}, bg{};
        bool blink = false, underline = false;
        bool defaultBack = false;  // as sent: on the terminal's default background, whose colour bg was
        bool operator==(const Pen&) const = default;
    };
    struct Shown {
        std::string text;  // glyph and filler; empty for the right half of a two-cell character
        Pen pen;
        uint8_t cells = 1;
        bool wide = false;
        bool reverse = false;  // solid in the text colour: the graphics colour is the strokes'
        bool operator==(const Shown&) const = default;
    };
    static Shown CellLook(const Machine& machine, int column, int row);  // 0-based

private:
    void Forget();
    void SendCell(std::string& out, int column, int row);
    void PlaceCursor(std::string& out, const TextScreen& text);
    Shown Displayed(Shown sent) const;
    Shown OnDefault(Shown look) const;
    void SetBack(std::string& out, const std::array<Shown, ScreenColumns * ScreenRows>& looks, int rows);
    void MoveTo(std::string& out, int column, int row);
    void SetPen(std::string& out, const Pen& pen);
    void AppendColor(std::string& out, bool foreground, const Rgb& c) const;

    ColorDepth depth_;
    bool onDefault_;
    Rgb back_{};  // the terminal's default background as last set
    bool backKnown_ = false;
    bool valid_ = false;
    bool cleared_ = false;
    bool penReset_ = false;                                 // the terminal's pen is SGR 0
    std::array<Shown, ScreenColumns * ScreenRows> last_{};  // as sent
    Pen pen_{};
    bool penKnown_ = false;
    int column_ = -1, row_ = -1;  // the terminal cursor, when known
    bool cursorShown_ = true;
    bool cursorKnown_ = false;
    int rows_ = ScreenRows;  // the rows the last frame sent
};

}  // namespace hueza
