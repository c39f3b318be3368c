// HUEZA in a browser: the program on the stand-in PC-98, its files in the page's memory file
// system or inside the disk image the page holds, its screen on the page's canvas. The page
// calls main with the file's name once it holds the file.
#include <emscripten.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "flow/Program.h"
#include "frontdoor/Target.h"
#include "platform/pc98/HostConsole.h"
#include "platform/web/Page.h"
#include "platform/web/PageImage.h"
#include "settings/Settings.h"

EM_JS(void, PageEnded, (int code), { Module.page.ended(code); });
// What the page checks of a picked file after the program has, told by the program so that the
// two cannot differ: the signature, where it stands (1-based), and the bytes the program reads.
EM_JS(void, PageTakeFacts, (const char* signature, int at, int size),
      { Module.page.facts = {signature : UTF8ToString(signature), at : at, size : size}; });

namespace {

void TellFacts() {
    using namespace hueza;
    PageTakeFacts(std::string(TargetSignature).c_str(), SignaturePosition, ImageSize);
}

std::string CurrentDirectory() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof(cwd)) == nullptr ? std::string() : std::string(cwd);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace hueza;
    if (argc != 2) return 1;
    TellFacts();
    int code = 0;
    Machine machine;
    PageFrames frames;
    PageKeys keys(frames);
    // The image first: a plain file is taken into the memory file system only once it is not one.
    const std::string name = argv[1];
    HostDos picked(CurrentDirectory());
    PageImages images(picked.Resolve(name));
    const std::unique_ptr<Target> target = OpenTarget(name, picked, images);
    const bool refused = target->problem != TargetProblem::None && target->problem != TargetProblem::NotAnImage;
    const bool writeProtected = target->InImage() && target->WriteProtected();
    if (refused && !target->detail.empty()) PageRefuses("unreadable", target->detail);
    if (writeProtected) PageRefuses("protected", std::string(disk::ContainerName(target->image->GetFormat())));
    if (refused || writeProtected ||
        (!target->InImage() && !PageTakesPlain(target->detail, disk::HasImageExtension(name)))) {
        PageEnded(1);
        return 1;
    }
    const std::string cwd = CurrentDirectory();
    if (cwd.empty()) return 1;
    HostDos hostDos(cwd);  // where the page has put a plain file: it changes into that folder
    HostDos& dos = target->InImage() ? target->Dos() : hostDos;
    const std::string& file = target->path;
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
