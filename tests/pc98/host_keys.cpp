// Drives the host build in a real 80 x 25 pseudo-terminal with named keys, so the PC-98 runs can
// be held against what the host build writes for the same keys on the same target:
//   host-keys [--screen FILE] DIR ARG KEY...   (keys: right left up down esc enter space backspace, or one character in UTF-8)
// Exit status: the program's, or 125 when it did not draw its screen or end in time. With --screen
// the terminal's cells after the last key go to FILE as JSON, one [character, text colour, ground,
// underline, blink] a column (character -1 for the second column of a wide one, colours as 0xRRGGBB),
// and the program is not waited for.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "Pty.h"
#include "console/Encoding.h"

namespace {

bool WriteScreen(const hueza::test::VtScreen& vt, const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    auto packed = [](const std::array<int, 3>& c) { return (c[0] << 16) | (c[1] << 8) | c[2]; };
    std::fputs("[", f);
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const VTermScreenCell c = vt.Cell(col, row);
            int fg = packed(vt.Rgb(c.fg)), bg = packed(vt.Rgb(c.bg));
            if (c.attrs.reverse) std::swap(fg, bg);
            const long ch = c.chars[0] == static_cast<uint32_t>(-1) ? -1L
                            : c.chars[0] == 0                       ? 0x20L
                                                                    : static_cast<long>(c.chars[0]);
            std::fprintf(f, "%s[%ld,%d,%d,%s,%s]", row == 1 && col == 1 ? "" : ",\n", ch, fg, bg,
                         c.attrs.underline ? "true" : "false", c.attrs.blink ? "true" : "false");
        }
    }
    std::fputs("]\n", f);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* screen = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--screen") == 0) {
        screen = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fputs("usage: host-keys DIR ARG KEY...\n", stderr);
        return 2;
    }
    const std::map<std::string, std::string> named{{"right", "\x1B[C"}, {"left", "\x1B[D"},   {"up", "\x1B[A"},
                                                   {"down", "\x1B[B"},  {"esc", "\x1B"},      {"enter", "\r"},
                                                   {"space", " "},      {"backspace", "\x7F"}};
    hueza::test::PtyRun run({argv[2]}, argv[1]);
    if (!run.WaitForText(4, "Frame")) {
        std::fprintf(stderr, "host-keys: no editor screen; output so far:\n%s\n", run.output.c_str());
        return 125;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string key = argv[i];
        const auto it = named.find(key);
        if (it == named.end() && (key.empty() || hueza::Utf8Length(static_cast<uint8_t>(key[0])) != key.size())) {
            std::fprintf(stderr, "host-keys: unknown key \"%s\"\n", argv[i]);
            return 2;
        }
        run.Send(it != named.end() ? it->second : key);
        // Apart by more than the lone-Esc wait, as a typist's keys are.
        run.Settle(100);
    }
    if (screen != nullptr) {
        run.Settle(100);
        if (!WriteScreen(run.vt, screen)) {
            std::perror(screen);
            return 2;
        }
        return 0;
    }
    const int status = run.Finish(4000);
    if (status < 0) {
        std::fputs("host-keys: the program did not end; last screen:\n", stderr);
        for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", run.vt.Row(row).c_str());
        return 125;
    }
    return status;
}
