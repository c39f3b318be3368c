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
void PutBack(Console& con, const TargetBytes& old, FileHandle file, const FileStamp& stamp) {
    if (!con.SeekFile(file, 0).Failed()) {
        const FileCount written = con.WriteBlock(file, old.bytes.data(), old.length);
        written.error.Drop();
        // A target that was shorter than the image is cut back to its old length.
        if (written.count == old.length && old.length < ImageSize)
            con.WriteBlock(file, old.bytes.data(), 0).error.Drop();
    }
    con.SetFileStamp(file, stamp).Drop();
    con.CloseFile(file).Drop();
}

// Writes the image at offset 0 of an open target, reads it back and sets the stamp back; 0, or the
// DOS error (a write that came short or did not reach the disk is a write fault). On an error the
// file's old bytes are put back and it is closed.
uint16_t WriteTargetImage(Console& con, const SettingsImage& image, const TargetBytes& old, FileHandle file) {
    // A stamp that cannot be read or set back is not worth failing the save for.
    FileStamp stamp;
    if (con.GetFileStamp(file, stamp).Failed()) stamp = FileStamp{};
    const FileCount written = con.WriteBlock(file, image.data(), ImageSize);
    FileError error = written.error;
    if (!error.Failed())
        error = written.count != ImageSize ? FileError{WriteFaultError} : con.ReadsBack(file, image.data(), ImageSize);
    if (error.Failed()) {
        PutBack(con, old, file, stamp);
        return error.number;
    }
    con.SetFileStamp(file, stamp).Drop();
    return 0;
}

// The file the save opened is still the target read last: the same length and version text. A file
// put in its place (a rename, a copy) is never written over.
bool StillTheTarget(Console& con, const TargetBytes& read, FileHandle file) {
    uint32_t length = 0;
    uint8_t signature[TargetSignature.size()];
    if (con.GetFileLength(file, length).Failed() || length != read.fileLength ||
        con.SeekFile(file, SignaturePosition - 1u).Failed())
        return false;
    const FileCount got = con.ReadBlock(file, signature, sizeof(signature));
    if (got.error.Failed() || got.count != sizeof(signature) || con.SeekFile(file, 0).Failed()) return false;
    for (uint8_t i = 0; i < static_cast<uint8_t>(sizeof(signature)); ++i)
        if (signature[i] != ImageByte(read.bytes, static_cast<uint16_t>(SignaturePosition + i))) return false;
    return true;
}

}  // namespace

SaveResult SaveImage(Console& con, std::string_view path, const SettingsImage& image, const TargetBytes& lastRead) {
    const OpenedFile opened = con.OpenFile(path);  // why it failed is not reported, but "in use" is
    if (opened.error.number == SharingViolationError) return {SaveEnd::DosError, SharingViolationError};
    const FileHandle file = opened.file;
    if (file == NoFile) return {SaveEnd::NotOpened, 0};
    if (!StillTheTarget(con, lastRead, file)) {
        con.CloseFile(file).Drop();  // left as it is
        return {SaveEnd::NotTheTarget, 0};
    }
    if (const uint16_t error = WriteTargetImage(con, image, lastRead, file); error != 0)
        return {SaveEnd::DosError, error};
    if (const FileError error = con.CloseFile(file); error.Failed()) return {SaveEnd::NotClosed, error.number};
    return {};
}

void SaveTarget(RunState& run) {
    Console& con = run.con;
    PackImage(run.values, run.image);
    const SaveResult saved = SaveImage(con, run.targetPath, run.image, run.lastRead);
    if (saved.end == SaveEnd::Written) return;
    if (saved.end == SaveEnd::DosError || saved.end == SaveEnd::NotClosed) FailIo(run, saved.error);
    con.ClearScreen();
    con.EndLine();
    if (saved.end == SaveEnd::NotTheTarget) {
        con.Write(WrongVersion);
        con.EndLine();
    }
    WriteClosingLine(con, UpdateFailed);
    ExitProgram(run, 1);
}

}  // namespace hueza
