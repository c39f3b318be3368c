#include "platform/web/Page.h"

#include <emscripten.h>

#include <vector>

#include "console/Encoding.h"
#include "platform/terminal/Renderer.h"

// The page's side (page.js); each awaits or takes what the program hands it.
EM_JS(void, PageDraw, (const void* cells, const uint16_t* changed, int count, int cursor, uint32_t bells),
      { Module.page.draw(cells, changed, count, cursor, bells); });
EM_JS(void, PageBell, (), { Module.page.bell(); });
EM_ASYNC_JS(int, PageNextKey, (uint8_t * out, int size), {
    const bytes = await Module.page.nextKey();
    const n = Math.min(bytes.length, size);
    HEAPU8.set(bytes.subarray(0, n), out);
    return n;
});

namespace hueza {

namespace {

uint32_t Packed(const Renderer::Rgb& c) { return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]; }

}  // namespace

PageCell PageFrames::Look(const Machine& machine, int column, int row) {
    const Renderer::Shown s = Renderer::CellLook(machine, column, row);
    PageCell cell;
    std::string_view text = s.text;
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

void PageFrames::Hand(const Machine& machine) {
    int count = 0;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const auto i = static_cast<size_t>(row * ScreenColumns + column);
            const PageCell cell = Look(machine, column, row);
            if (!first_ && cell == cells_[i]) continue;
            cells_[i] = cell;
            changed_[static_cast<size_t>(count++)] = static_cast<uint16_t>(i);
        }
    }
    first_ = false;
    const TextScreen& text = machine.Text();
    const int cursor = text.CursorShown() ? text.CursorRow() * ScreenColumns + text.CursorColumn() : -1;
    PageDraw(cells_.data(), changed_.data(), count, cursor, text.Bells());
}

void PageKeys::WaitForKeys(Machine& machine) {
    std::vector<PcKey> keys;
    while (keys.empty()) {
        frames_.Hand(machine);
        uint8_t bytes[64];
        const int n = PageNextKey(bytes, sizeof(bytes));
        // Each of the page's keys is whole: what it sends never waits for more.
        now_ += 2 * KeyDecoder::ReplyTimeoutMs;
        for (int i = 0; i < n; ++i) decoder_.Feed(bytes[i], now_, keys);
        decoder_.Tick(now_ + KeyDecoder::ReplyTimeoutMs, keys);
        if (decoder_.TakeRefused() > 0) PageBell();
    }
    machine.Keys().Press(keys);
}

}  // namespace hueza
