// A console that passes every call on to the host console and writes each one, with what it
// returned, to a log: the record of a run that a refactoring must leave exactly as it was.
#pragma once

#include <cstdio>
#include <string>

#include "platform/host/HostConsole.h"

namespace hueza::test {

class RecordingConsole final : public Console {
public:
    // The harness directory is written as <dir>, so two runs in different directories compare.
    RecordingConsole(HostConsole& inner, const Machine& machine, std::FILE* log, std::string dir)
        : c_(inner), machine_(machine), log_(log), dir_(std::move(dir)) {}
    ~RecordingConsole() { FlushWords(); }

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
    int32_t FreeBytes(std::string_view directory) override;
    bool RunProgram(std::string_view path, std::string_view tail) override;
    void ReleaseVectors() override;
    void RetakeVectors() override;
    char PathSeparator() override;
    bool ShiftJisPaths() override;
    uint16_t ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) override;
    uint16_t QuoteArgument(std::string_view text, char* out, uint16_t size) override;
    std::string_view DefaultEditorCommand() override;
    FileHandle OpenFile(std::string_view path) override;
    FileHandle AppendFile(std::string_view path) override;
    FileHandle CreateFile(std::string_view path) override;
    FileHandle CreateNewFile(std::string_view path) override;
    bool DeleteFile(std::string_view path) override;
    bool ReplaceFile(std::string_view from, std::string_view to) override;
    bool SeekFile(FileHandle file, uint32_t offset) override;
    uint16_t ReadBlock(FileHandle file, uint8_t* buffer, uint16_t size) override;
    uint16_t WriteBlock(FileHandle file, const uint8_t* buffer, uint16_t size) override;
    void CloseFile(FileHandle file) override;
    bool GetFileStamp(FileHandle file, FileStamp& stamp) override;
    bool SetFileStamp(FileHandle file, const FileStamp& stamp) override;
    uint16_t TakeError() override;
    void Interrupt(uint8_t number, Registers& regs) override;
    void OutPort(uint16_t port, uint8_t value) override;
    void WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) override;
    void WriteSegmentWord(uint16_t segment, uint16_t offset, uint16_t value) override;
    [[noreturn]] void EndProcess(uint8_t code) override;

    // The machine waits for a key: inside line input and the key reads alike.
    void KeyWait();

private:
    void Line(const std::string& text);
    std::string Quoted(std::string_view bytes) const;
    void FlushWords();
    void Screen();  // a hash of the text screen, as each key meets it

    HostConsole& c_;
    const Machine& machine_;
    std::FILE* log_;
    std::string dir_;
    // A run of equal words to consecutive offsets, written as one line.
    uint16_t wordSegment_ = 0, wordStart_ = 0, wordValue_ = 0;
    uint32_t wordCount_ = 0;
};

// Where the runs of this test go, when HUEZA_RECORD_DIR names a directory; null otherwise.
std::FILE* OpenRecording();
// The machine as the run left it: every cell, the cursor, the graphics.
void RecordMachine(std::FILE* log, const Machine& machine);
// The files the run left behind: names, sizes, contents' hashes, links and stamps that were set.
void RecordFiles(std::FILE* log, const std::string& dir);

}  // namespace hueza::test
