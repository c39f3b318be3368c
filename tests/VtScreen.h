// A real terminal emulator (libvterm) fed with HUEZA's terminal output, to read back what a
// user would see: characters, their widths and colours, the cursor and which screen is shown.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/Glyphs.h"

namespace hueza::test {

class VtScreen {
public:
    VtScreen(int rows = 25, int cols = 80) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            auto* self = static_cast<VtScreen*>(user);
            if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
            if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // The default background as xterm sets it: OSC 11 with an rgb: colour, OSC 111 back to its own.
        fallbacks_.osc = [](const char* command, size_t length, void* user) {
            auto* self = static_cast<VtScreen*>(user);
            const std::string text(command, length);
            if (text == "11;?") {  // asked for the default background
                if (self->answersBackground_) {
                    char reply[40];
                    std::snprintf(reply, sizeof(reply), "\x1B]11;rgb:%02x%02x/%02x%02x/%02x%02x\x1B\\", self->back_[0],
                                  self->back_[0], self->back_[1], self->back_[1], self->back_[2], self->back_[2]);
                    self->answers_ += reply;
                }
                return 1;
            }
            if (text == "111") {
                self->SetOwnDefaultBack(self->own_);
                return 1;
            }
            unsigned r = 0, g = 0, b = 0;
            if (std::sscanf(text.c_str(), "11;rgb:%2x/%2x/%2x", &r, &g, &b) != 3) return 0;
            self->SetDefaultBack({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
            self->ownBack_ = false;
            ++self->backSets_;
            return 1;
        };
        vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks_, this);
        // What libvterm answers itself (DA1 among others) joins the answers in order.
        vterm_output_set_callback(
            vt_,
            [](const char* bytes, size_t length, void* user) {
                static_cast<VtScreen*>(user)->answers_.append(bytes, length);
            },
            this);
        vterm_screen_reset(screen_, 1);
        SetOwnDefaultBack(own_);
    }
    ~VtScreen() { vterm_free(vt_); }
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    // libvterm 0.1 takes a UTF-8 character cut between two writes for two bad ones, where a
    // terminal waits for the rest: the cut tail waits here for the next bytes.
    void Feed(const std::string& bytes) {
        const std::string all = held_ + bytes;
        size_t start = all.size();
        for (size_t back = 1; back <= 3 && back <= all.size(); ++back) {
            const auto b = static_cast<uint8_t>(all[all.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (length > back) start = all.size() - back;
            break;
        }
        held_ = all.substr(start);
        vterm_input_write(vt_, all.data(), start);
    }

    // 1-based, like the program's own positions.
    VTermScreenCell Cell(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }
    char32_t Char(int column, int row) const { return Cell(column, row).chars[0]; }
    // A cell on the default background shows whatever the default is now, as in xterm.
    std::array<int, 3> Rgb(VTermColor color) const {
        VTermColor fg{}, bg{};
        vterm_state_get_default_colors(vterm_obtain_state(vt_), &fg, &bg);
        if (VTERM_COLOR_IS_DEFAULT_BG(&color)) color = bg;
        if (VTERM_COLOR_IS_DEFAULT_FG(&color)) color = fg;
        vterm_screen_convert_color_to_rgb(screen_, &color);
        return {color.rgb.red, color.rgb.green, color.rgb.blue};
    }
    // The palette entry a 256-colour cell uses; -1 for a direct colour.
    static int Index(VTermColor color) { return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -1; }
    std::array<int, 3> Fg(int column, int row) const { return Rgb(Cell(column, row).fg); }
    std::array<int, 3> Bg(int column, int row) const { return Rgb(Cell(column, row).bg); }
    // The user's own default background, black unless set; true while it is shown.
    void SetOwnDefaultBack(std::array<uint8_t, 3> rgb) {
        own_ = rgb;
        ownBack_ = true;
        SetDefaultBack(rgb);
    }
    bool OwnDefaultBack() const { return ownBack_; }
    // How often the default background was set.
    int BackSets() const { return backSets_; }
    // What the terminal sends back to the program since the last call: libvterm answers DA1; OSC 11
    // queries are answered as xterm does unless switched off.
    std::string TakeAnswers() { return std::exchange(answers_, std::string()); }
    void AnswerBackgroundQueries(bool on) { answersBackground_ = on; }

    // What a cell shows: its character and its colours as they look now.
    struct Look {
        char32_t ch = 0;
        std::array<int, 3> fg{}, bg{};
        bool operator==(const Look&) const = default;
    };
    // Every cell, row by row; the second column of a wide character shows nothing of its own.
    std::vector<Look> Looks() const {
        std::vector<Look> looks;
        for (int row = 1; row <= Rows(); ++row)
            for (int col = 1; col <= Columns(); ++col) {
                const VTermScreenCell c = Cell(col, row);
                if (c.chars[0] == static_cast<uint32_t>(-1)) {
                    looks.push_back({});
                } else {
                    looks.push_back({c.chars[0] == 0 ? U' ' : c.chars[0], Rgb(c.fg), Rgb(c.bg)});
                }
            }
        return looks;
    }
    // The first cell where two screens' looks differ, as "column,row: what, what"; empty when none does.
    std::string FirstDifference(const std::vector<Look>& a, const std::vector<Look>& b) const {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] == b[i]) continue;
            auto text = [](const Look& l) {
                char out[64];
                std::snprintf(out, sizeof(out), "U+%04X %d/%d/%d on %d/%d/%d", static_cast<unsigned>(l.ch), l.fg[0],
                              l.fg[1], l.fg[2], l.bg[0], l.bg[1], l.bg[2]);
                return std::string(out);
            };
            const int columns = Columns();
            return std::to_string(static_cast<int>(i) % columns + 1) + "," +
                   std::to_string(static_cast<int>(i) / columns + 1) + ": " + text(a[i]) + ", " + text(b[i]);
        }
        return a.size() == b.size() ? "" : "sizes differ";
    }
    int Rows() const {
        int rows = 0, cols = 0;
        vterm_get_size(vt_, &rows, &cols);
        return rows;
    }
    int Columns() const {
        int rows = 0, cols = 0;
        vterm_get_size(vt_, &rows, &cols);
        return cols;
    }

    bool AltScreen() const { return altScreen_; }
    bool CursorVisible() const { return cursorVisible_; }
    // The cursor's column and row, from 1.
    std::pair<int, int> CursorAt() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return {pos.col + 1, pos.row + 1};
    }

    // The row as UTF-8, each column once (the second column of a wide character skipped).
    std::string Row(int row) const {
        std::string out;
        for (int col = 1; col <= 80; ++col) {
            const VTermScreenCell c = Cell(col, row);
            if (c.chars[0] == static_cast<uint32_t>(-1)) continue;
            const char32_t ch = c.chars[0] == 0 ? U' ' : c.chars[0];
            out += Utf8(ch);
        }
        return out;
    }

private:
    void SetDefaultBack(std::array<uint8_t, 3> rgb) {
        VTermState* state = vterm_obtain_state(vt_);
        VTermColor fg{}, bg{};
        vterm_state_get_default_colors(state, &fg, &bg);
        vterm_color_rgb(&bg, rgb[0], rgb[1], rgb[2]);
        vterm_state_set_default_colors(state, &fg, &bg);
        back_ = rgb;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    VTermParserCallbacks fallbacks_{};
    int backSets_ = 0;
    std::string held_;
    std::string answers_;
    bool answersBackground_ = true;
    std::array<uint8_t, 3> back_{0, 0, 0};  // the default background shown now
    std::array<uint8_t, 3> own_{0, 0, 0};
    bool ownBack_ = true;
    bool altScreen_ = false, cursorVisible_ = true;
};

}  // namespace hueza::test
