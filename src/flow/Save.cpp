#include "flow/Save.h"

#include "flow/Exits.h"

namespace hueza {

namespace {

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
constexpr std::string_view UpdateFailed =
    "  ----- \x8DX\x90V\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B -----";  // 更新できませんでした。
// clang-format on

// A save that stopped part-way: the bytes the target had go back as far as the file takes them,
// so it is not left half new and half old. Their failures are dropped: the save's own error is
// the one reported.
void PutBack(Program& program, FileHandle file, const FileStamp& stamp) {
    Console& con = program.con;
    if (!con.SeekFile(file, 0).Failed()) {
        const TargetBytes& old = program.lastRead;
        const FileCount written = con.WriteBlock(file, old.bytes.data(), old.length);
        written.error.Drop();
        // A target that was shorter than the image is cut back to its old length.
        if (written.count == old.length && old.length < ImageSize)
            con.WriteBlock(file, old.bytes.data(), 0).error.Drop();
    }
    con.SetFileStamp(file, stamp).Drop();
    con.CloseFile(file).Drop();
}

}  // namespace

uint16_t WriteTargetImage(Program& program, FileHandle file) {
    Console& con = program.con;
    // A stamp that cannot be read or set back is not worth failing the save for.
    FileStamp stamp;
    if (con.GetFileStamp(file, stamp).Failed()) stamp = FileStamp{};
    const FileCount written = con.WriteBlock(file, program.image.data(), ImageSize);
    FileError error = written.error;
    if (!error.Failed())
        error = written.count != ImageSize ? FileError{WriteFaultError}
                                           : con.ReadsBack(file, program.image.data(), ImageSize);
    if (error.Failed()) {
        PutBack(program, file, stamp);
        return error.number;
    }
    con.SetFileStamp(file, stamp).Drop();
    return 0;
}

namespace {

// The file the save opened is still the target read last: the same length and version text. A file
// put in its place (a rename, a copy) is never written over.
bool StillTheTarget(Program& program, FileHandle file) {
    Console& con = program.con;
    const TargetBytes& read = program.lastRead;
    uint32_t length = 0;
    uint8_t signature[TargetSignature.size()];
    if (con.GetFileLength(file, length).Failed() || length != read.fileLength ||
        con.SeekFile(file, SignaturePosition - 1u).Failed())
        return false;
    const FileCount got = con.ReadBlock(file, signature, sizeof(signature));
    if (got.error.Failed() || got.count != sizeof(signature) || con.SeekFile(file, 0).Failed()) return false;
    for (size_t i = 0; i < sizeof(signature); ++i)
        if (signature[i] != ImageByte(read.bytes, static_cast<uint16_t>(SignaturePosition + i))) return false;
    return true;
}

}  // namespace

void SaveTarget(Program& program) {
    Console& con = program.con;
    PackImage(program.values, program.image);
    const OpenedFile opened = con.OpenFile(program.targetPath);  // why it failed is not reported,
    if (opened.error.number == SharingViolationError) FailIo(program, SharingViolationError);  // but "in use" is
    const FileHandle file = opened.file;
    const bool same = file != NoFile && StillTheTarget(program, file);
    if (!same) {
        if (file != NoFile) con.CloseFile(file).Drop();  // left as it is
        con.ClearScreen();
        con.EndLine();
        if (file != NoFile) {
            con.Write(WrongVersion);
            con.EndLine();
        }
        WriteClosingLine(con, UpdateFailed);
        ExitProgram(program, 1);
    }
    if (const uint16_t error = WriteTargetImage(program, file); error != 0) FailIo(program, error);
    CloseOrFail(program, file);
}

}  // namespace hueza
