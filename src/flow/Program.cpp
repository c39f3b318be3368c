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

[[noreturn]] void StartUpError(Program& program, std::string_view message) {
    program.con.EndLine();
    program.con.Write(message);
    program.con.EndLine();
    ShowUsage(program);
}

// Reads the target's first 3500 bytes into the image and closes it; the number of bytes read.
uint16_t ReadTarget(Program& program, FileHandle file) {
    if (const FileError error = program.con.GetFileLength(file, program.lastRead.fileLength); error.Failed())
        FailIo(program, error.number);
    const FileCount read = program.con.ReadBlock(file, program.image.data(), ImageSize);
    if (read.error.Failed()) FailIo(program, read.error.number);
    program.lastRead.bytes = program.image;  // member by member: a braced record would be a 3.5 KB temporary
    program.lastRead.length = read.count;
    CloseOrFail(program, file);
    return read.count;
}

}  // namespace

void RunHueza(Console& con) {
    Program program(con);
    con.Initialise();
    con.SetBreakCheck(false);
    SaveKeyDefinitions(con, program.keys);
    RemapCursorKeys(con, program.keys);

    if (con.ArgCount() > 1) StartUpError(program, WrongParameterCount);
    program.targetPath = con.ArgCount() == 1 ? con.Arg(1) : DefaultTargetPath;
    // DOS keeps one current directory for the whole system, and a child may change it: every later
    // open is of the file opened now. A path that cannot be expanded fails the open as it stands.
    if (const uint16_t length =
            con.ExpandPath(program.targetPath, program.expandedTarget.End(), program.expandedTarget.Free());
        length != 0) {
        program.expandedTarget.Commit(length);
        program.targetPath = program.expandedTarget.View();
    }

    // Whatever DOS says, the refusal is the same: the name does not lead to a target.
    const OpenedFile target = con.OpenFile(program.targetPath);
    if (target.file == NoFile) StartUpError(program, WrongFileName);
    // A file shorter than the image cannot be this version, and a save would lengthen it.
    const uint16_t count = ReadTarget(program, target.file);
    const std::string_view signature(reinterpret_cast<const char*>(&ImageByte(program.image, SignaturePosition)),
                                     TargetSignature.size());
    if (count < ImageSize || signature != TargetSignature) StartUpError(program, WrongVersion);

    program.sampleMode = false;
    UnpackImage(program.image, program.values);
    program.preview.Start(con, program.values[Item::Back] == BackAnalog);
    DrawScreen(con);
    program.screenDrawn = true;
    DrawItemTable(con, program.values, program.sampleMode);
    ItemLoop(program);
}

}  // namespace hueza
