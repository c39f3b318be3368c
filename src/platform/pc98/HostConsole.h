// The console layer on the host: the program's console calls carried out on the emulated
// machine and the host's DOS services.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/KeyTable.h"
#include "platform/pc98/HostDos.h"
#include "platform/pc98/Machine.h"

namespace hueza {

// Thrown by Exit: the program has ended with this code.
struct ProgramEnd {
    int code;
};

// Where key presses come from: the user's terminal, or a test's script.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Puts at least one key into the machine's keyboard, or throws.
    virtual void WaitForKeys(Machine& machine) = 0;
    // Around a child program, which gets the terminal in its normal state.
    virtual void BeforeChild() {}
    virtual void AfterChild() {}
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

class HostConsole final : public Console {
public:
    HostConsole(Machine& machine, HostDos& dos, KeySource& keys, std::vector<std::string> args, EnvLookup env);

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
    bool SameFile(std::string_view one, std::string_view other) override { return dos_.SameFile(one, other); }
    int32_t FreeBytes(std::string_view directory) override;
    ProgramRun RunProgram(std::string_view path, std::string_view tail) override;
    void ReleaseVectors() override {}
    void RetakeVectors() override {}
    char PathSeparator() override { return '/'; }
    bool ShiftJisPaths() override { return dos_.ShiftJisNames(); }  // host paths are UTF-8, an image's not
    uint16_t ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) override;
    uint16_t QuoteArgument(std::string_view text, char* out, uint16_t size) override;
    std::string_view EditorCommand() override;
    // Each call takes the error HostDos keeps for it.
    OpenedFile OpenFile(std::string_view path) override { return Opened(dos_.Open(path)); }
    OpenedFile AppendFile(std::string_view path) override { return Opened(dos_.Append(path)); }
    OpenedFile CreateFile(std::string_view path) override { return Opened(dos_.Create(path)); }
    OpenedFile CreateNewFile(std::string_view path) override { return Opened(dos_.CreateNew(path)); }
    FileError DeleteFile(std::string_view path) override { return Outcome(dos_.Delete(path)); }
    FileError ReplaceFile(std::string_view from, std::string_view to) override {
        return Outcome(dos_.Replace(from, to));
    }
    FileError SeekFile(FileHandle f, uint32_t offset) override { return Outcome(dos_.Seek(f, offset)); }
    FileCount ReadBlock(FileHandle f, uint8_t* b, uint16_t n) override { return Counted(dos_.Read(f, b, n)); }
    FileCount WriteBlock(FileHandle f, const uint8_t* b, uint16_t n) override { return Counted(dos_.Write(f, b, n)); }
    FileError CloseFile(FileHandle f) override {
        dos_.Close(f);
        return {dos_.TakeError()};
    }
    FileError GetFileStamp(FileHandle f, FileStamp& s) override { return Outcome(dos_.GetStamp(f, s)); }
    FileError SetFileStamp(FileHandle f, const FileStamp& s) override { return Outcome(dos_.SetStamp(f, s)); }
    FileError GetFileLength(FileHandle f, uint32_t& length) override { return Outcome(dos_.Length(f, length)); }
    void Interrupt(uint8_t number, Registers& regs) override { machine_.Interrupt(number, regs); }
    void OutPort(uint16_t port, uint8_t value) override { machine_.OutPort(port, value); }
    void WriteSegmentByte(uint16_t s, uint16_t o, uint8_t v) override { machine_.WriteSegmentByte(s, o, v); }
    void FillSegmentWords(uint16_t s, uint16_t count, uint16_t v) override { machine_.FillSegmentWords(s, count, v); }
    [[noreturn]] void EndProcess(uint8_t code) override;

    // The program's command tail split for the host: "/c command" runs "-c command".
    static std::vector<std::string> TailArguments(std::string_view tail);

private:
    // The line being typed: its bytes, and where each character starts, for BS.
    struct TypedLine {
        std::string bytes;
        std::vector<size_t> starts;
    };
    void Erase(TypedLine& line, size_t from);
    void Type(TypedLine& line, uint8_t key);
    OpenedFile Opened(FileHandle file) { return {file, {dos_.TakeError()}}; }
    FileCount Counted(uint16_t count) { return {count, {dos_.TakeError()}}; }
    FileError Outcome(bool ok) { return FileError::Of(ok, dos_.TakeError()); }
    void UpdateAttribute();
    void KeyTableCall(KeyTransfer direction, KeyTable& table);

    Machine& machine_;
    HostDos& dos_;
    KeySource& keys_;
    std::vector<std::string> args_;
    EnvLookup env_;
    std::map<std::string, std::string> envValues_;
    std::string editorCommand_;
    uint8_t color_ = 15;
    bool reverse_ = false;
    bool initialised_ = false;
    KeyTable userKeys_{};
};

}  // namespace hueza
