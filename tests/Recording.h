// A console that passes every call on to the host console and writes each one, with what it
// returned, to a log: the record of a run that a refactoring must leave exactly as it was.
#pragma once

#include <cstdio>
#include <string>

#include "platform/pc98/HostConsole.h"

namespace hueza::test {

class RecordingConsole final : public Console {
public:
    // The harness directory is written as <dir>, so two runs in different directories compare.
    RecordingConsole(HostConsole& inner, const Machine& machine, std::FILE* log, std::string dir)
        : c_(inner), machine_(machine), log_(log), dir_(std::move(dir)) {}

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
    char PathSeparator() override;
    bool ShiftJisPaths() override;
    uint16_t ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) override;
    uint16_t QuoteArgument(std::string_view text, char* out, uint16_t size) override;
    std::string_view EditorCommand() override;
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

    // The machine waits for a key: inside line input and the key reads alike.
    void KeyWait();

private:
    void Line(const std::string& text);
    std::string Quoted(std::string_view bytes) const;
    void Error(const FileError& error);  // a file call's failure, on a line of its own
    // An open or create call's line: the name, the handle it gave, its failure.
    OpenedFile Opened(const char* call, std::string_view path, const OpenedFile& f);
    void Screen();  // a hash of the text screen, as each key meets it

    HostConsole& c_;
    const Machine& machine_;
    std::FILE* log_;
    std::string dir_;
};

// Where the runs of this test go, when HUEZA_RECORD_DIR names a directory; null otherwise.
std::FILE* OpenRecording();
// The machine as the run left it: every cell, the cursor, the graphics.
void RecordMachine(std::FILE* log, const Machine& machine);
// The files the run left behind: names, sizes, contents' hashes, links and stamps that were set.
void RecordFiles(std::FILE* log, const std::string& dir);

}  // namespace hueza::test
