// Drives the host build in a real 80 x 25 pseudo-terminal with named keys, so the PC-98 runs can
// be held against what the host build writes for the same keys on the same target:
//   host-keys DIR ARG KEY...   (keys: right left up down esc enter space, or one character)
// Exit status: the program's, or 125 when it did not draw its screen or end in time.
#include <cstdio>
#include <map>
#include <string>

#include "Pty.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: host-keys DIR ARG KEY...\n", stderr);
        return 2;
    }
    const std::map<std::string, std::string> named{{"right", "\x1B[C"}, {"left", "\x1B[D"}, {"up", "\x1B[A"},
                                                   {"down", "\x1B[B"},  {"esc", "\x1B"},    {"enter", "\r"},
                                                   {"space", " "}};
    hueza::test::PtyRun run({argv[2]}, argv[1]);
    if (!run.WaitForText(4, "Frame")) {
        std::fprintf(stderr, "host-keys: no editor screen; output so far:\n%s\n", run.output.c_str());
        return 125;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string key = argv[i];
        const auto it = named.find(key);
        if (it == named.end() && key.size() != 1) {
            std::fprintf(stderr, "host-keys: unknown key \"%s\"\n", argv[i]);
            return 2;
        }
        run.Send(it != named.end() ? it->second : key);
        // Apart by more than the lone-Esc wait, as a typist's keys are.
        run.Settle(100);
    }
    const int status = run.Finish(4000);
    if (status < 0) {
        std::fputs("host-keys: the program did not end; last screen:\n", stderr);
        for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", run.vt.Row(row).c_str());
        return 125;
    }
    return status;
}
