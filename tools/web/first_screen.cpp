// Draws the demo's first screen as the page's program draws it, for the page to show before the
// program has come: first-screen FONT DIR DOTS. Runs under Node on the real file system: HUEZA
// on DIR/QK98.COM up to its first key wait, with the page's first font file; DOTS gets the
// frame's 640 x 400 dots, R G B A each.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "flow/Program.h"
#include "platform/pc98/HostConsole.h"
#include "platform/web/Page.h"

namespace {

struct FirstWait {};

// The first key wait: the screen is whole, the run goes no further.
class FirstScreen final : public hueza::KeySource {
public:
    explicit FirstScreen(hueza::PageFrames& frames) : frames_(frames) {}
    void WaitForKeys(hueza::Machine& machine) override {
        frames_.Draw(machine);
        throw FirstWait{};
    }

private:
    hueza::PageFrames& frames_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace hueza;
    if (argc != 4) {
        std::fputs("usage: first-screen FONT DIR DOTS\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (font.empty()) {
        std::perror(argv[1]);
        return 1;
    }
    std::copy(font.begin(), font.end(), ThePageFont().Space(font.size()));
    ThePageFont().Added(false);
    Machine machine;
    PageFrames frames;
    FirstScreen keys(frames);
    HostDos dos(argv[2]);
    HostConsole con(machine, dos, keys, {"QK98.COM"}, [](const std::string&) { return std::optional<std::string>(); });
    try {
        RunHueza(con);
        std::fputs("first-screen: HUEZA ended before its first key wait\n", stderr);
        return 1;
    } catch (const FirstWait&) {
    } catch (const ProgramEnd& end) {
        std::fprintf(stderr, "first-screen: HUEZA ended with %d before its first key wait\n", end.code);
        return 1;
    }
    // The picture stands for the program's screen: every glyph it shows is in the first file.
    if (frames.Waiting() > 0) {
        std::fprintf(stderr, "first-screen: %d cells wait for glyphs the first font file lacks\n", frames.Waiting());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(frames.Dots().data()),
              static_cast<std::streamsize>(frames.Dots().size() * sizeof(uint32_t)));
    return out.good() ? 0 : 1;
}
