// HUEZA in a browser: the program on the stand-in PC-98, its files in the page's memory file
// system, its screen on the page's canvas. The page calls main with the target's name once it
// has put the file into the current directory.
#include <emscripten.h>
#include <unistd.h>

#include <climits>

#include "flow/Program.h"
#include "platform/pc98/HostConsole.h"
#include "platform/web/Page.h"

EM_JS(void, PageEnded, (int code), { Module.page.ended(code); });

int main(int argc, char** argv) {
    using namespace hueza;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) return 1;
    Machine machine;
    HostDos dos(cwd);
    PageFrames frames;
    PageKeys keys(frames);
    // A page has no environment: COMSPEC, EDITOR and the rest are unset.
    HostConsole con(machine, dos, keys, std::vector<std::string>(argv + 1, argv + argc),
                    [](const std::string&) { return std::optional<std::string>(); });
    int code = 0;
    try {
        RunHueza(con);
    } catch (const ProgramEnd& end) {
        code = end.code;
    }
    frames.Hand(machine);
    PageEnded(code);
    return code;
}
