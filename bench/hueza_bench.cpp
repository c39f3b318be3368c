// Runs build/hueza on a copy of the demo target in a real pseudo-terminal and reports what the
// terminal is sent for the first screen and for single edits, the start-up time and peak memory.
//   hueza-bench [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Pty.h"

using namespace hueza;
using namespace hueza::test;

namespace {

struct Figures {
    size_t firstScreen = 0, valueStep = 0, nextItem = 0, sampleMode = 0;
    double startMs = 0;
    long peakKb = 0;
};

// The bytes the program sends for one key, counted once the screen has been quiet for a while.
size_t BytesFor(PtyRun& run, const std::string& key) {
    const size_t before = run.output.size();
    run.Send(key);
    run.Settle(250);
    return run.output.size() - before;
}

Figures Measure(const std::string& dir) {
    TargetFixture::Demo().WriteTo(dir + "/QK98.COM");
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    PtyRun run({"QK98.COM"}, dir);
    run.WaitFor([&] {
        return run.vt.Row(23).find("└") != std::string::npos && run.vt.Row(17).find("(0-7)") != std::string::npos;
    });
    f.startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.Settle(300);
    f.firstScreen = run.output.size();
    f.valueStep = BytesFor(run, "\x1B[C");
    f.nextItem = BytesFor(run, "\x1B[B");
    f.sampleMode = BytesFor(run, "a");
    run.Send("\x1B");
    run.Settle(100);
    run.Send("n");
    rusage usage{};
    run.Finish(4000, &usage);
    f.peakKb = usage.ru_maxrss;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string pattern = (std::filesystem::temp_directory_path() / "hueza-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    std::vector<Figures> all;
    for (int i = 0; i < runs; ++i) all.push_back(Measure(pattern));
    std::filesystem::remove_all(pattern);
    std::vector<double> starts;
    for (const Figures& f : all) starts.push_back(f.startMs);
    std::sort(starts.begin(), starts.end());
    const Figures& f = all.back();
    long peak = 0;
    for (const Figures& g : all) peak = std::max(peak, g.peakKb);
    std::printf("runs                               %d\n", runs);
    std::printf("bytes, first full screen           %zu\n", f.firstScreen);
    std::printf("bytes, one value step (Frame 7->8) %zu\n", f.valueStep);
    std::printf("bytes, move to the next item       %zu\n", f.nextItem);
    std::printf("bytes, [A] sample mode on          %zu\n", f.sampleMode);
    std::printf("start to first full screen, ms     median %.1f  (min %.1f, max %.1f)\n", starts[starts.size() / 2],
                starts.front(), starts.back());
    std::printf("peak memory (max RSS), KiB         %ld\n", peak);
    return 0;
}
