// The run-time layer the program stands on: text console, keyboard, DOS services and the
// few ways to reach the PC-98 hardware. Implemented by the stand-in PC-98 (platform/pc98) and by
// real MS-DOS (platform/dos).
#pragma once

#include <cstdint>
#include <string_view>

namespace hueza {

// Registers of a software interrupt. `data` is the buffer that DS:DX points to.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
    void* data = nullptr;

    void SetAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FFu) | (static_cast<unsigned>(v) << 8u)); }
    void SetAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00u) | v); }
    void SetCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FFu) | (static_cast<unsigned>(v) << 8u)); }
    void SetCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00u) | v); }
    void SetDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00u) | v); }
    uint8_t Ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t Al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t Ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t Cl() const { return static_cast<uint8_t>(cx & 0xFF); }
    uint8_t Dl() const { return static_cast<uint8_t>(dx & 0xFF); }
};

// The exit status after STOP while the break check is on.
inline constexpr uint8_t StopExitCode = 130;

using FileHandle = int16_t;
inline constexpr FileHandle NoFile = -1;
inline constexpr uint16_t FileNotFoundError = 2;
inline constexpr uint16_t SharingViolationError = 32;  // another program has the file
inline constexpr uint16_t FileExistsError = 80;        // the DOS error of a create-new on a name in use

// The DOS error for a write that stopped short without a reason, or did not reach the disk.
inline constexpr uint16_t WriteFaultError = 29;

// A new file is written under the first of HUEZA$0.TMP to HUEZA$9.TMP that its directory does not
// hold, then takes its name: by the export on any DOS, and by a disk image's volume inside.
inline constexpr char TemporaryName[] = "HUEZA$0.TMP";
inline constexpr uint8_t TemporaryDigitAt = 6;

// What a file call reports: the DOS error number of its failure, 0 when it worked. It cannot be
// ignored: a caller looks at it, or drops it by name where the failure changes nothing.
struct [[nodiscard]] FileError {
    uint16_t number = 0;
    bool Failed() const { return number != 0; }
    void Drop() const {}
    // A call's outcome from whether it worked and the error it left: one that failed without a
    // number still failed, as DOS's "general failure".
    static FileError Of(bool ok, uint16_t error) { return {ok || error != 0 ? error : GeneralFailure}; }
    static constexpr uint16_t GeneralFailure = 31;
};
// A read or a write: the bytes it moved, and how it ended.
struct [[nodiscard]] FileCount {
    uint16_t count = 0;
    FileError error;
};
// An open or a create: the handle (NoFile on failure), and how it ended.
struct [[nodiscard]] OpenedFile {
    FileHandle file = NoFile;
    FileError error;
};

// A file's date and time, opaque to the program: it is only read and set back.
struct FileStamp {
    uint64_t seconds = 0;
    uint32_t fraction = 0;
};

// What came of asking the console for a program.
enum class ProgramRun : uint8_t { Ran, Failed, NotRun };

class Console {
public:
    // Takes the screen, keeps the user's key definitions and installs the console's own.
    virtual void Initialise() = 0;

    // Screen. Positions are (column, row) from 1; colours are console colours 0..15.
    virtual void MoveCursor(uint8_t column, uint8_t row) = 0;
    virtual void SetColor(uint8_t color) = 0;
    virtual void SetReverse(bool on) = 0;
    virtual void ClearScreen() = 0;
    virtual void Write(std::string_view bytes) = 0;  // Shift-JIS; BEL, CR, LF and BS act
    void WriteChar(uint8_t byte) { Write(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }
    void WriteNumber(uint16_t value, uint8_t width);  // right-aligned, never cut
    void EndLine() { Write("\r\n"); }

    // Keyboard. ReadKey gives one byte per call; ReadLine echoes and returns how many bytes it kept.
    virtual uint8_t ReadKey() = 0;
    virtual uint8_t ReadLine(char* buffer, uint8_t keep) = 0;
    // A pause: any one key, a key that comes as 0 and its code included.
    void WaitForAnyKey();
    virtual void SetBreakCheck(bool on) = 0;
    static uint8_t UpperCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

    // Process and environment. Argument 1 is the first argument after the program name.
    virtual uint8_t ArgCount() = 0;
    virtual std::string_view Arg(uint8_t n) = 0;
    virtual std::string_view GetEnv(std::string_view name) = 0;  // the name is looked up in upper case
    // Writes the full, normalised path into out; returns its length (0 on failure).
    virtual uint16_t ExpandPath(std::string_view path, char* out, uint16_t size) = 0;
    // True when both names lead to one existing file, however each is spelt (case, a link).
    virtual bool SameFile(std::string_view one, std::string_view other) = 0;
    // Free bytes on the drive that holds the directory; -1 when there is no such drive.
    virtual int32_t FreeBytes(std::string_view directory) = 0;
    // Failed when the program could not be started or ended with a failure status; NotRun when
    // this console runs no programs at all. What the console or the program said is on the screen.
    virtual ProgramRun RunProgram(std::string_view path, std::string_view tail) = 0;
    virtual void ReleaseVectors() = 0;
    virtual void RetakeVectors() = 0;
    virtual char PathSeparator() = 0;
    // True where paths are Shift-JIS, so a trail byte equal to the separator is part of a character.
    virtual bool ShiftJisPaths() = 0;
    // These two return the length written, or more than size when the result does not fit
    // (CopyOut below).
    // A file name typed on the console, in the form the file system takes.
    virtual uint16_t ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) = 0;
    // Text placed into a command tail so the interpreter takes it as one plain argument.
    virtual uint16_t QuoteArgument(std::string_view text, char* out, uint16_t size) = 0;
    // The command that edits a file named after it: the user's choice, else the system's default.
    virtual std::string_view EditorCommand() = 0;

    // Files. Each call reports its own failure; a write may also stop short without one.
    virtual OpenedFile OpenFile(std::string_view path) = 0;       // read and write, existing file
    virtual OpenedFile AppendFile(std::string_view path) = 0;     // read and write, at the end
    virtual OpenedFile CreateFile(std::string_view path) = 0;     // new or emptied; never through a link
    virtual OpenedFile CreateNewFile(std::string_view path) = 0;  // only when the name is free, else FileExists
    virtual FileError DeleteFile(std::string_view path) = 0;
    // Gives the file `from` the name `to`, in place of a file of that name.
    virtual FileError ReplaceFile(std::string_view from, std::string_view to) = 0;
    virtual FileError SeekFile(FileHandle file, uint32_t offset) = 0;  // from the start of the file
    virtual FileCount ReadBlock(FileHandle file, uint8_t* buffer, uint16_t size) = 0;
    // A write of 0 bytes cuts the file at the current position, as DOS does.
    virtual FileCount WriteBlock(FileHandle file, const uint8_t* buffer, uint16_t size) = 0;
    virtual FileError CloseFile(FileHandle file) = 0;
    virtual FileError GetFileStamp(FileHandle file, FileStamp& stamp) = 0;
    virtual FileError SetFileStamp(FileHandle file, const FileStamp& stamp) = 0;
    // The file's length; the position is at the start afterwards.
    virtual FileError GetFileLength(FileHandle file, uint32_t& length) = 0;
    // The text and CR LF; the first failure of the two writes.
    FileError WriteTextLine(FileHandle file, std::string_view text);
    // No error when the file holds these bytes from its start. Some disks (a write-protected image
    // in DOSBox-X, a write DOS was told to ignore) take a write without an error and drop it: bytes
    // that differ, or a read that comes short, are a write fault; a seek or read that fails gives its own.
    FileError ReadsBack(FileHandle file, const uint8_t* bytes, uint16_t size);

    // Hardware, as a PC-98 program reaches it.
    virtual void Interrupt(uint8_t number, Registers& regs) = 0;
    virtual void OutPort(uint16_t port, uint8_t value) = 0;
    virtual void WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) = 0;
    // COUNT words of VALUE from the segment's start: a graphics plane cleared in one call.
    virtual void FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value) = 0;

    // Puts back what Initialise took and ends the process.
    [[noreturn]] void Exit(uint8_t code) {
        EndProcess(code);
        for (;;) {}  // an implementation never comes back here
    }
    virtual void EndProcess(uint8_t code) = 0;

protected:
    ~Console() = default;
};

// Copies a result into out; too long a one reports a length past the buffer and writes nothing,
// so the caller knows it was not written.
inline uint16_t CopyOut(std::string_view text, char* out, uint16_t size) {
    if (text.size() > size) return size == UINT16_MAX ? size : static_cast<uint16_t>(size + 1u);
    // NOLINTNEXTLINE(bugprone-too-small-loop-variable): text.size() <= size, checked above
    for (uint16_t i = 0; i < text.size(); ++i) out[i] = text[i];
    return static_cast<uint16_t>(text.size());
}

}  // namespace hueza
