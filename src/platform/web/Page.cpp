/*
 * Paints the machine's text screen into a buffer of dots for the page's canvas and turns the
 * page's key bytes into key presses. WaitForKeys drives both: each pass hands over a frame, awaits
 * bytes and decodes them, until a key comes out. A frame is compared cell by cell with the one
 * before; what differs is marked, and DrawMarked paints it with the shared font. Between frames
 * the page calls the extern "C" functions, which add font files or redraw the blinking or waiting
 * cells of the object in shownFrames.
 */
#include "platform/web/Page.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "console/Encoding.h"
#include "platform/terminal/Renderer.h"

// The page's side (page.js); each awaits or takes what the program hands it.
EM_JS(void, PageDraw,
      (const void* dots, int x, int y, int width, int height, int count, int waiting, const void* cells, int cursor,
       uint32_t bells),
      { Module.page.draw(dots, x, y, width, height, count, waiting, cells, cursor, bells); });
EM_JS(void, PageBell, (), { Module.page.bell(); });
// The program stays suspended until the page has a key. Bytes beyond size are cut off, not kept
// for the next call.
EM_ASYNC_JS(int, PageNextKey, (uint8_t * out, int size), {
    const bytes = await Module.page.nextKey();
    const n = Math.min(bytes.length, size);
    HEAPU8.set(bytes.subarray(0, n), out);
    return n;
});

namespace hueza {

namespace {

// Red goes highest: {255, 128, 0} becomes 0xFF8000.
uint32_t Packed(const Renderer::Rgb& c) { return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]; }

}  // namespace

PageCell PageFrames::Look(const Machine& machine, int column, int row) {
    const Renderer::Shown s = Renderer::CellLook(machine, column, row);
    PageCell cell;
    std::string_view text = s.text;
    // A right half has empty text, so both its glyphs stay 0; StartOf tells it by that.
    for (uint32_t& glyph : cell.glyphs) {
        if (text.empty()) break;
        glyph = DecodeUtf8(text);
        text.remove_prefix(Utf8Length(static_cast<uint8_t>(text.front())));
    }
    cell.ink = Packed(s.pen.fg);
    cell.ground = Packed(s.pen.bg);
    cell.flags = (s.pen.underline ? Underline : 0u) | (s.pen.blink ? Blink : 0u) | (s.cells == 2 ? TwoCells : 0u);
    return cell;
}

uint8_t* PageFont::Space(size_t size) {
    // bits_ points into these buffers, so they are kept. When files_ grows, the inner vectors move
    // but their buffers stay where they are.
    files_.emplace_back(size);
    return files_.back().data();
}

// Reads the room Space gave last: a little-endian count, two bytes of code for each glyph, one
// byte of width for each, then the bitmaps in the same order. With 2 glyphs the bitmaps start at 4
// + 3 * 2 = 10; one 8 dots wide takes 16 bytes, one 16 wide takes 32. A file cut short keeps the
// glyphs before the cut.
void PageFont::Added(bool complete) {
    complete_ = complete;
    const std::vector<uint8_t>& file = files_.back();
    if (file.size() < 4) return;
    const size_t count = file[0] | size_t{file[1]} << 8 | size_t{file[2]} << 16 | size_t{file[3]} << 24;
    if (file.size() < 4 + 3 * count) return;
    size_t at = 4 + 3 * count;
    for (size_t i = 0; i < count; ++i) {
        const size_t code = file[4 + 2 * i] | size_t{file[5 + 2 * i]} << 8;
        const uint8_t width = file[4 + 2 * count + i];
        const size_t size = size_t{width} * PageFrames::CellHeight / 8;
        if (at + size > file.size()) return;
        bits_[code] = file.data() + at;
        widths_[code] = width;
        at += size;
    }
}

PageFont& ThePageFont() {
    static PageFont font;
    return font;
}

namespace {

// The frames the page's calls between frames reach: the one main draws.
PageFrames* shownFrames = nullptr;

// 0xRRGGBB as the canvas's bytes R, G, B, A on a little-endian machine.
uint32_t Dot(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu); }

}  // namespace

PageFrames::PageFrames() : dots_(static_cast<size_t>(Width * Height), Dot(0)) { shownFrames = this; }

PageFrames::~PageFrames() {
    // The object built last is the one shown, so an older one going away must not unhook it.
    if (shownFrames == this) shownFrames = nullptr;
}

// The right half of a two-cell character is drawn with its left half.
size_t PageFrames::StartOf(size_t i) const {
    // The first column never joins the cell before it, which is the end of the row above.
    if (i % ScreenColumns > 0 && cells_[i].glyphs[0] == 0 && (cells_[i - 1].flags & TwoCells) &&
        cells_[i - 1].glyphs[0] != 0)
        return i - 1;
    return i;
}

// Draws the cell that starts a character: one cell, or two for a two-cell character.
void PageFrames::DrawCell(size_t i) {
    const PageCell& cell = cells_[i];
    const PageFont& font = ThePageFont();
    const int column = static_cast<int>(i % ScreenColumns), row = static_cast<int>(i / ScreenColumns);
    // In the last column a two-cell character gets one cell, so neither the dots nor the i + 1
    // entries below run into the next row.
    const int span = (cell.flags & TwoCells) && column < ScreenColumns - 1 ? 2 : 1;
    const int width = span * CellWidth;
    const uint32_t ink = Dot(cell.ink), ground = Dot(cell.ground);
    const bool blinks = cell.flags & Blink;
    // In the off phase only the ground and the cursor are painted.
    const bool off = blinks && !blinkShown_;
    blinking_[i] = blinks;
    waiting_[i] = false;
    uint32_t* top = dots_.data() + static_cast<size_t>(row * CellHeight * Width + column * CellWidth);
    for (int y = 0; y < CellHeight; ++y) std::fill_n(top + y * Width, width, ground);
    int x = 0;
    for (const uint32_t code : cell.glyphs) {
        if (code == 0 || x >= width) break;
        if (!font.Has(code)) {
            // Once the font is complete, a missing glyph is left blank and no longer waited for.
            if (!font.Complete()) waiting_[i] = true;
            x += CellWidth;
            continue;
        }
        const int w = font.Width(code), bytesPerRow = w / 8;
        const uint8_t* bits = font.Bits(code);
        const int last = std::min(w, width - x);
        for (int y = 0; y < CellHeight && !off; ++y) {
            // Both widths are aligned to bit 15, so one mask serves: an 8-dot row 0x81 becomes
            // 0x8100 and sets dots 0 and 7.
            const unsigned dots =
                bytesPerRow == 2 ? unsigned{bits[2 * y]} << 8 | bits[2 * y + 1] : unsigned{bits[y]} << 8;
            uint32_t* line = top + y * Width + x;
            for (int b = 0; b < last; ++b)
                if (dots & (0x8000u >> b)) line[b] = ink;
        }
        x += w;
    }
    if ((cell.flags & Underline) && !off) std::fill_n(top + 15 * Width, width, ink);
    const size_t at = static_cast<size_t>(cursor_);
    if (cursor_ >= 0 && (at == i || (span == 2 && at == i + 1))) {
        // On either half the cursor underlines the whole character. Where ink equals ground it
        // takes the inverse, opaque: black 0xFF000000 gives white 0xFFFFFFFF.
        for (int y = 14; y < CellHeight; ++y)
            std::fill_n(top + y * Width, width, ink == ground ? ~ink | 0xFF000000u : ink);
    }
    spans_[i] = static_cast<uint8_t>(span);
    // The right half leaves the blinking and waiting sets, or it would later be redrawn alone over
    // its character.
    if (span == 2) {
        spans_[i + 1] = 0;
        blinking_[i + 1] = false;
        waiting_[i + 1] = false;
    }
    x0_ = std::min(x0_, column * CellWidth);
    x1_ = std::max(x1_, column * CellWidth + width);
    y0_ = std::min(y0_, row * CellHeight);
    y1_ = std::max(y1_, (row + 1) * CellHeight);
}

// Draws each marked cell, from the left and the top: what was the right half of a two-cell
// character and now shows on its own is marked on the way, and the loop comes to it.
int PageFrames::DrawMarked() {
    // The rectangle starts inside out, so the first cell drawn sets all four sides. If none is
    // drawn, Hand clamps its size to 0.
    x0_ = Width, y0_ = Height, x1_ = 0, y1_ = 0;
    int count = 0;
    for (size_t i = 0; i < CellCount; ++i) {
        if (!marked_[i]) continue;
        // Read before DrawCell, which overwrites it.
        const uint8_t before = spans_[i];
        DrawCell(i);
        if (before == 2 && spans_[i] == 1) marked_[i + 1] = true;
        ++count;
    }
    marked_.reset();
    return count;
}

int PageFrames::Draw(const Machine& machine) {
    std::bitset<CellCount> changed;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const auto i = static_cast<size_t>(row * ScreenColumns + column);
            const PageCell cell = Look(machine, column, row);
            // Before the first frame cells_ holds only defaults that were never painted, so a
            // match means nothing yet.
            if (!first_ && cell == cells_[i]) continue;
            cells_[i] = cell;
            changed[i] = true;
        }
    }
    for (size_t i = 0; i < CellCount; ++i) {
        if (changed[i]) marked_[StartOf(i)] = true;
    }
    first_ = false;
    const TextScreen& text = machine.Text();
    caret_ = text.CursorRow() * ScreenColumns + text.CursorColumn();
    const int cursor = text.CursorShown() ? caret_ : -1;
    // The old place is redrawn to remove the cursor and the new one to show it. DrawCell reads
    // cursor_, so it must change before DrawMarked.
    if (cursor != cursor_) {
        if (cursor_ >= 0) marked_[StartOf(static_cast<size_t>(cursor_))] = true;
        if (cursor >= 0) marked_[StartOf(static_cast<size_t>(cursor))] = true;
        cursor_ = cursor;
    }
    return DrawMarked();
}

void PageFrames::Hand(const Machine& machine) {
    // Must come first: the rectangle and the waiting count passed below are its results.
    const int count = Draw(machine);
    PageDraw(dots_.data(), x0_, y0_, std::max(0, x1_ - x0_), std::max(0, y1_ - y0_), count, Waiting(), cells_.data(),
             cursor_, machine.Text().Bells());
}

int PageFrames::BlinkPhase(bool shown) {
    if (shownFrames == nullptr) return 0;
    shownFrames->blinkShown_ = shown;
    // A copy, since DrawCell changes blinking_ while the marks are walked.
    shownFrames->marked_ = shownFrames->blinking_;
    return shownFrames->DrawMarked();
}

int PageFrames::FontCame() {
    if (shownFrames == nullptr) return 0;
    // A cell whose glyph is still missing puts itself back in waiting_, unless the font is now
    // complete.
    shownFrames->marked_ = shownFrames->waiting_;
    return shownFrames->DrawMarked();
}

int PageFrames::Caret() { return shownFrames == nullptr ? -1 : shownFrames->caret_; }

void PageKeys::WaitForKeys(Machine& machine) {
    std::vector<PcKey> keys;
    while (keys.empty()) {
        frames_.Hand(machine);
        uint8_t bytes[64];
        const int n = PageNextKey(bytes, sizeof(bytes));
        // Each of the page's keys is whole: what it sends never waits for more.
        now_ += 2 * KeyDecoder::ReplyTimeoutMs;
        for (int i = 0; i < n; ++i) decoder_.Feed(bytes[i], now_, keys);
        // Ticks a full reply timeout after the bytes, so a lone ESC comes out in this pass. On the
        // first pass bytes are fed at 2000 and ticked at 3000; the next are fed at 4000, so time
        // never runs back.
        decoder_.Tick(now_ + KeyDecoder::ReplyTimeoutMs, keys);
        if (decoder_.TakeRefused() > 0) PageBell();
    }
    machine.Keys().Press(keys);
}

}  // namespace hueza

// The page's calls.
extern "C" {
// The page must fill this room before it calls PageFontAdded, which reads the latest one.
EMSCRIPTEN_KEEPALIVE uint8_t* PageFontSpace(uint32_t size) { return hueza::ThePageFont().Space(size); }
EMSCRIPTEN_KEEPALIVE int PageFontAdded(int complete) {
    // The glyphs must be entered before FontCame redraws the cells that wait for them.
    hueza::ThePageFont().Added(complete != 0);
    return hueza::PageFrames::FontCame();
}
EMSCRIPTEN_KEEPALIVE int PageBlink(int shown) { return hueza::PageFrames::BlinkPhase(shown != 0); }
EMSCRIPTEN_KEEPALIVE int PageCaret() { return hueza::PageFrames::Caret(); }
}
