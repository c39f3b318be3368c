#include "flow/Save.h"

#include "flow/Exits.h"

namespace hueza {

namespace {

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
constexpr std::string_view UpdateFailed =
    "  ----- \x8DX\x90V\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B -----";  // 更新できませんでした。
// clang-format on

// The DOS error for a write that stopped short without a reason, or did not reach the disk.
constexpr uint16_t WriteFault = 29;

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

}  // namespace hueza
