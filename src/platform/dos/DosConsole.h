// The console layer on real MS-DOS for the PC-98: INT 21h for the console, keys, files and
// child programs, INT DCh for the key definitions, INT 18h, the ports and far memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/Console.h"

namespace hueza {

// The record the interrupt routine loads before, and fills after, the INT.
struct DosRegisters {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

// Its state lives in the BSS of DosConsole.cpp, so the object itself is only its vtable pointer.
class DosConsole final : public Console {
public:
    void Initialise() override;
    void MoveCursor(uint8_t column, uint8_t row) override;
    void SetColor(uint8_t color) override;
    void SetReverse(bool on) override;
    void ClearScreen() override;
    void Write(std::string_view bytes) override;
    uint8_t ReadKey() override;
    uint8_t ReadLine(char* buffer, uint8_t keep) override;
    void SetBreakCheck(bool on) override;
    uint8_t ArgCount() override;
    std::string_view Arg(uint8_t n) override;
    std::string_view GetEnv(std::string_view name) override;
    uint16_t ExpandPath(std::string_view path, char* out, uint16_t size) override;
    bool SameFile(std::string_view one, std::string_view other) override;
    int32_t FreeBytes(std::string_view directory) override;
    ProgramRun RunProgram(std::string_view path, std::string_view tail) override;
    void ReleaseVectors() override;
    void RetakeVectors() override;
    char PathSeparator() override { return '\\'; }
    bool ShiftJisPaths() override { return true; }
    uint16_t ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) override;
    uint16_t QuoteArgument(std::string_view text, char* out, uint16_t size) override;
    std::string_view EditorCommand() override {
        const std::string_view editor = GetEnv("editor");
        return editor.empty() ? "VZ -Ta8" : editor;
    }
    OpenedFile OpenFile(std::string_view path) override;
    OpenedFile AppendFile(std::string_view path) override;
    OpenedFile CreateFile(std::string_view path) override;
    OpenedFile CreateNewFile(std::string_view path) override;
    FileError DeleteFile(std::string_view path) override;
    FileError ReplaceFile(std::string_view from, std::string_view to) override;
    FileError SeekFile(FileHandle file, uint32_t offset) override;
    FileCount ReadBlock(FileHandle file, uint8_t* buffer, uint16_t size) override;
    FileCount WriteBlock(FileHandle file, const uint8_t* buffer, uint16_t size) override;
    FileError CloseFile(FileHandle file) override;
    FileError GetFileStamp(FileHandle file, FileStamp& stamp) override;
    FileError SetFileStamp(FileHandle file, const FileStamp& stamp) override;
    FileError GetFileLength(FileHandle file, uint32_t& length) override;
    void Interrupt(uint8_t number, Registers& regs) override;
    void OutPort(uint16_t port, uint8_t value) override;
    void WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) override;
    void FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value) override;
    [[noreturn]] void EndProcess(uint8_t code) override;

    // STOP while the break check is on.
    [[noreturn]] void Stop();
    // Puts the user's key definitions and break flag back, once: before the process ends, however it ends.
    void PutBackUserState();

    // At most this many bytes of command tail fit into the PSP of a child.
    static constexpr uint16_t MaxTail = 126;

private:
    FileHandle Open(std::string_view path, uint8_t function, uint8_t mode);
    void WriteEscape(char final, uint8_t a, uint8_t b);
    void SplitArguments();
};

}  // namespace hueza
