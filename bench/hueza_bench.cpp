// Runs build/hueza on a copy of the demo target in a real pseudo-terminal and reports what the
// terminal is sent for the first screen and for single edits, the start-up time and peak memory;
// or, with --soak, sends a long run of keys and reports memory and bytes per key, and whether the
// screen built from diffs still equals a full repaint.
//   hueza-bench [runs]
//   hueza-bench --soak [keys]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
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

// The resident memory of a running process, from /proc.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Keys that edit without leaving the editor: arrows, the value keys, Enter and sample mode.
int Soak(const std::string& dir, long keys) {
    TargetFixture::Demo().WriteTo(dir + "/QK98.COM");
    PtyRun run({"QK98.COM"}, dir);
    if (!run.WaitForText(23, "─┘")) return 1;
    run.Quiet();
    const size_t start = run.received();
    const char* const pool[] = {"\x1B[A", "\x1B[B", "\x1B[C", "\x1B[D", " ", "a", "\r", "\x13", "\x04", "\x1A"};
    std::mt19937 random(98);
    long sent = 0, earlyKb = -1;
    const long early = std::min(keys, 50000L);
    const auto begun = std::chrono::steady_clock::now();
    while (sent < keys) {
        std::string chunk;
        for (int i = 0; i < 1000 && sent < keys; ++i, ++sent) chunk += pool[random() % std::size(pool)];
        run.SendAll(chunk);
        run.output.clear();  // counted in received()
        if (earlyKb < 0 && sent >= early) {
            run.Quiet();
            earlyKb = ResidentKb(run.pid());
        }
    }
    run.Quiet(500, 600000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    const long lateKb = ResidentKb(run.pid());
    const size_t bytes = run.received() - start;
    const std::vector<VtScreen::Look> diffs = run.vt.Looks();
    run.ForceRepaint();
    const std::string difference = run.vt.FirstDifference(diffs, run.vt.Looks());
    run.Send("\x1B");
    run.Settle(100);
    run.Send("n");
    rusage usage{};
    const int status = run.Finish(4000, &usage);
    std::printf("keys                               %ld in %.1f s\n", keys, seconds);
    std::printf("resident memory after %ld keys, KiB %ld\n", early, earlyKb);
    std::printf("resident memory at the end, KiB    %ld\n", lateKb);
    std::printf("peak memory (max RSS), KiB         %ld\n", usage.ru_maxrss);
    std::printf("bytes sent per key                 %.1f\n", static_cast<double>(bytes) / static_cast<double>(keys));
    std::printf("diff-built screen = full repaint   %s\n", difference.empty() ? "yes" : difference.c_str());
    std::printf("exit status                        %d\n", status);
    return difference.empty() && status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "hueza-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    if (argc > 1 && std::strcmp(argv[1], "--soak") == 0) {
        const int rc = Soak(pattern, argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000000L);
        std::filesystem::remove_all(pattern);
        return rc;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Figures> all;
    all.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) all.push_back(Measure(pattern));
    std::filesystem::remove_all(pattern);
    std::vector<double> starts;
    starts.reserve(all.size());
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
    std::printf("peak memory (max RSS), KiB         %ld (goal: at most 4096)\n", peak);
    return 0;
}
