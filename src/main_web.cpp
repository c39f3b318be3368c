// HUEZA in a browser: the program on the stand-in PC-98, its files in the page's memory file
// system or inside the disk image the page holds, its screen on the page's canvas. The page
// calls main with the file's name once it holds the file.
#include <emscripten.h>
#include <unistd.h>

#include <climits>

#include "flow/Program.h"
#include "platform/pc98/HostConsole.h"
#include "platform/web/Page.h"
#include "platform/web/PageImage.h"
#include "settings/Settings.h"

EM_JS(void, PageEnded, (int code), { Module.page.ended(code); });

int main(int argc, char** argv) {
    using namespace hueza;
    if (argc != 2) return 1;
    int code = 0;
    Machine machine;
    PageFrames frames;
    PageKeys keys(frames);
    // The image first: a plain file is taken into the memory file system only once it is not one.
    PageImage image;
    bool plain = false;
    const PageOpen opened = OpenPageImage(argv[1], {TargetSignature, SignaturePosition - 1u}, image, plain);
    if (opened == PageOpen::Refused || (opened == PageOpen::Plain && !plain)) {
        PageEnded(1);
        return 1;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) return 1;
    HostDos hostDos(cwd);
    HostDos& dos = opened == PageOpen::Opened ? *image.dos : hostDos;
    const std::string file = opened == PageOpen::Opened ? image.path : std::string(argv[1]);
    // A page has no environment: COMSPEC, EDITOR and the rest are unset.
    HostConsole con(machine, dos, keys, {file}, [](const std::string&) { return std::optional<std::string>(); });
    try {
        RunHueza(con);
    } catch (const ProgramEnd& end) {
        code = end.code;
    }
    frames.Hand(machine);
    PageEnded(code);
    return code;
}
