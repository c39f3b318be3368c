#include "flow/Program.h"

#include "console/Colors.h"
#include "console/KeyCodes.h"
#include "console/Preview.h"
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
constexpr std::string_view WrongVersion =
    "  ----- \x83o\x81[\x83W\x83\x87\x83\x93 \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 -----";  // バージョン が不正です
constexpr std::string_view UpdateFailed =
    "  ----- \x8DX\x90V\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B -----";  // 更新できませんでした。
constexpr std::string_view UsageLine = "  USAGE : HUEZA { FILE\x96\xBC ( QK98.COM Ver 2.42 ) }";  // FILE名
constexpr std::string_view FullPathLine =
    "  File\x96\xBC\x82\xCD"
    "Full_Path\x96\xBC\x82\xC5\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";  // File名はFull_Path名で指定して下さい
// clang-format on
constexpr std::string_view Banner = "   HUEZA Ver2.42";

// The DOS error for a write that stopped short without a reason, or did not reach the disk.
constexpr uint16_t WriteFault = 29;

void WriteLine(Console& con, std::string_view text) {
    con.Write(text);
    con.EndLine();
}

[[noreturn]] void StartUpError(Program& program, std::string_view message) {
    program.con.EndLine();
    WriteLine(program.con, message);
    ShowUsage(program);
}

// Puts back the keyboard, the cursor, the break check and the graphics display.
void RestoreMachine(Program& program) {
    RestoreKeyDefinitions(program.con, program.keys);
    CursorOn(program.con);
    program.con.SetBreakCheck(true);
    if (program.previewActive) EndPreview(program.con);
}

void CloseOrFail(Program& program, FileHandle file) {
    program.con.CloseFile(file);
    if (const uint16_t error = program.con.TakeError(); error != 0) FailIo(program, error);
}

// Reads the target's first 3500 bytes into the image and closes it; the number of bytes read.
uint16_t ReadTarget(Program& program, FileHandle file) {
    const uint16_t count = program.con.ReadBlock(file, program.image.data(), ImageSize);
    if (const uint16_t error = program.con.TakeError(); error != 0) FailIo(program, error);
    program.lastRead.bytes = program.image;  // member by member: a braced record would be a 3.5 KB temporary
    program.lastRead.length = count;
    CloseOrFail(program, file);
    return count;
}

// A save that stopped part-way: the bytes the target had go back as far as the file takes them,
// so it is not left half new and half old.
void PutBack(Program& program, FileHandle file, const FileStamp& stamp) {
    Console& con = program.con;
    if (con.SeekFile(file, 0)) {
        const TargetBytes& old = program.lastRead;
        const uint16_t written = con.WriteBlock(file, old.bytes.data(), old.length);
        // A target that was shorter than the image is cut back to its old length.
        if (written == old.length && old.length < ImageSize) con.WriteBlock(file, old.bytes.data(), 0);
    }
    con.SetFileStamp(file, stamp);
    con.CloseFile(file);
    con.TakeError();  // the save's own error is the one reported
}

}  // namespace

uint16_t WriteTargetImage(Program& program, FileHandle file) {
    Console& con = program.con;
    FileStamp stamp;
    if (!con.GetFileStamp(file, stamp)) stamp = FileStamp{};
    con.TakeError();
    const uint16_t written = con.WriteBlock(file, program.image.data(), ImageSize);
    uint16_t error = con.TakeError();
    if (error == 0 && (written != ImageSize || !con.ReadsBack(file, program.image.data(), ImageSize))) {
        error = con.TakeError();
        if (error == 0) error = WriteFault;
    }
    if (error != 0) {
        PutBack(program, file, stamp);
        return error;
    }
    con.SetFileStamp(file, stamp);
    con.TakeError();  // a stamp that cannot be set back is not worth failing the save for
    return 0;
}

void WriteClosingLine(Console& con, std::string_view message) {
    con.Write(Banner);
    con.Write(message);
    con.EndLine();
}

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

    const FileHandle file = con.OpenFile(program.targetPath);
    if (file == NoFile) {
        con.TakeError();
        StartUpError(program, WrongFileName);
    }
    // A file shorter than the image cannot be this version, and a save would lengthen it.
    const uint16_t count = ReadTarget(program, file);
    const std::string_view signature(reinterpret_cast<const char*>(&ImageByte(program.image, SignaturePosition)),
                                     TargetSignature.size());
    if (count < ImageSize || signature != TargetSignature) StartUpError(program, WrongVersion);

    program.sampleMode = false;
    UnpackImage(program.image, program.values);
    StartPreview(con, program.values[Item::Back] == BackAnalog, program.previewActive);
    DrawScreen(con);
    program.screenDrawn = true;
    DrawItemTable(con, program.values, program.sampleMode);
    ItemLoop(program);
}

void SaveTarget(Program& program) {
    Console& con = program.con;
    PackImage(program.values, program.image);
    const FileHandle file = con.OpenFile(program.targetPath);
    if (file == NoFile) {
        con.TakeError();
        con.ClearScreen();
        con.EndLine();
        WriteClosingLine(con, UpdateFailed);
        ExitProgram(program, 1);
    }
    if (const uint16_t error = WriteTargetImage(program, file); error != 0) FailIo(program, error);
    CloseOrFail(program, file);
}

void ExitProgram(Program& program, uint8_t exitCode) {
    RestoreMachine(program);
    program.con.Exit(exitCode);
}

void ShowUsage(Program& program) {
    Console& con = program.con;
    con.WriteChar(Bell);
    con.EndLine();
    WriteLine(con, "   ");
    con.EndLine();
    WriteLine(con, UsageLine);
    con.EndLine();
    WriteLine(con, FullPathLine);
    ExitProgram(program, 1);
}

void FailIo(Program& program, uint16_t error) {
    Console& con = program.con;
    RestoreMachine(program);
    con.SetColor(White);
    con.SetReverse(false);
    if (program.screenDrawn) con.ClearScreen();
    con.EndLine();
    con.Write(Banner);
    con.Write("  ----- I/O error ");
    con.WriteNumber(error, 0);
    con.Write(" -----");
    con.EndLine();
    con.Exit(static_cast<uint8_t>(error > 255 ? 255 : error));
}

}  // namespace hueza
