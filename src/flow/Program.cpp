#include "flow/Program.h"

#include "flow/Exits.h"
#include "flow/ItemLoop.h"
#include "screen/ItemTable.h"
#include "screen/Layout.h"

namespace hueza {

namespace {

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
constexpr std::string_view WrongParameterCount =
    "  --- \x83p\x83\x89\x83\x81\x81[\x83^\x82\xCC\x90\x94 \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 ---";  // パラメータの数 が不正です
constexpr std::string_view WrongFileName =
    "  ------- File\x96\xBC \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 -------";  // File名 が不正です
// clang-format on

[[noreturn]] void StartUpError(RunState& run, std::string_view message) {
    run.con.EndLine();
    run.con.Write(message);
    run.con.EndLine();
    ShowUsage(run);
}

// Reads the target's first 3500 bytes into the image and closes it; the number of bytes read.
uint16_t ReadTarget(RunState& run, FileHandle file) {
    if (const FileError error = run.con.GetFileLength(file, run.lastRead.fileLength); error.Failed())
        FailIo(run, error.number);
    const FileCount read = run.con.ReadBlock(file, run.image.data(), ImageSize);
    if (read.error.Failed()) FailIo(run, read.error.number);
    run.lastRead.bytes = run.image;  // member by member: a braced record would be a 3.5 KB temporary
    run.lastRead.length = read.count;
    CloseOrFail(run, file);
    return read.count;
}

}  // namespace

void RunHueza(Console& con) {
    RunState run(con);
    con.Initialise();
    con.SetBreakCheck(false);
    SaveKeyDefinitions(con, run.keys);
    RemapCursorKeys(con, run.keys);

    if (con.ArgCount() > 1) StartUpError(run, WrongParameterCount);
    run.targetPath = con.ArgCount() == 1 ? con.Arg(1) : DefaultTargetPath;
    // DOS keeps one current directory for the whole system, and a child may change it: every later
    // open is of the file opened now. A path that cannot be expanded fails the open as it stands.
    if (const uint16_t length = con.ExpandPath(run.targetPath, run.expandedTarget.End(), run.expandedTarget.Free());
        length != 0) {
        run.expandedTarget.Commit(length);
        run.targetPath = run.expandedTarget.View();
    }

    // Whatever DOS says, the refusal is the same: the name does not lead to a target.
    const OpenedFile target = con.OpenFile(run.targetPath);
    if (target.file == NoFile) StartUpError(run, WrongFileName);
    // A file shorter than the image cannot be this version, and a save would lengthen it.
    const uint16_t count = ReadTarget(run, target.file);
    if (count < ImageSize || !CarriesSignature(run.image)) StartUpError(run, WrongVersion);

    run.sampleMode = false;
    UnpackImage(run.image, run.values);
    run.preview.Start(con, run.values[Item::Back] == BackAnalog);
    DrawScreen(con);
    run.screenDrawn = true;
    DrawItemTable(con, run.values, run.sampleMode);
    ItemLoop(run);
}

}  // namespace hueza
