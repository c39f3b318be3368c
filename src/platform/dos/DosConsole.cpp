#include "platform/dos/DosConsole.h"

#include "console/Encoding.h"
#include "console/KeyTable.h"
#include "console/ScreenPlaces.h"
#include "console/Text.h"

extern "C" {
void hueza_interrupt(uint32_t number, hueza::DosRegisters* regs);
void hueza_break();
void hueza_critical_error();
uint8_t hueza_break_on;
#if defined(__MSP430__)
// Built by the 16-bit route for the V30, where these are 8086 assembly (v30/Machine.S).
uint16_t hueza_own_segment();
uint8_t hueza_far_byte(uint16_t segment, uint16_t offset);
void hueza_far_store(uint16_t segment, uint16_t offset, uint8_t value);
void hueza_far_fill(uint16_t segment, uint16_t count, uint16_t value);
void hueza_out_port(uint16_t port, uint8_t value);
#endif
}

namespace hueza {

namespace {

constexpr uint16_t CarryFlag = 0x0001;
constexpr uint16_t FileNotFound = FileNotFoundError;
constexpr uint16_t AccessDenied = 5;
constexpr uint16_t ReadOnlyAttribute = 0x01;
constexpr uint16_t FailOnCriticalError = 83;  // INT 24h said "fail": the real reason is in 59h
constexpr uint16_t InsufficientDiskSpace = 39;
constexpr uint16_t PspEnvironment = 0x2C, PspFcb1 = 0x5C, PspFcb2 = 0x6C, PspTail = 0x80;

// Given back around a child, as the run-time had them at start.
constexpr uint8_t SwappedVectors[] = {0x00, 0x06, 0x10, 0x16, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36,
                                      0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr uint8_t VectorCount = sizeof(SwappedVectors);
constexpr uint8_t BreakVector = 0x23, CriticalErrorVector = 0x24;

// Zero at start (the start-up clears the BSS); set up by Initialise.
struct State {
    uint16_t error;
    uint8_t color;
    bool reverse;
    bool initialised;
    bool vectorsReleased;
    uint8_t userBreak;
    bool argsSplit;
    uint8_t argCount;
    uint8_t envSlot;
    char tail[128];
    uint8_t argStart[64], argLength[64];  // plain bytes: no constructor to run
    char env[2][128];
    uint32_t startVectors[VectorCount];
    uint32_t ownVectors[VectorCount];
    KeyTable userKeys;
} state;

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

uint16_t OwnSegment() {
#if defined(__MSP430__)
    return hueza_own_segment();
#else
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
#endif
}

uint8_t FarByte(uint16_t segment, uint16_t offset) {
#if defined(__MSP430__)
    return hueza_far_byte(segment, offset);
#else
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
#endif
}

// INT number with DS = ES = this program's segment; the registers as they come back.
[[gnu::noinline]] DosRegisters Raise(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                                     uint16_t si = 0, uint16_t di = 0) {
    DosRegisters r{ax, bx, cx, dx, si, di, OwnSegment(), OwnSegment(), 0};
    hueza_interrupt(number, &r);
    return r;
}

// INT 21h; false, with the DOS error kept for the call's result, when it comes back with CF set.
[[gnu::noinline]] bool Call(DosRegisters& r, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                            uint16_t si = 0, uint16_t di = 0) {
    r = Raise(0x21, ax, bx, cx, dx, si, di);
    if ((r.flags & CarryFlag) == 0) return true;
    state.error = r.ax;
    if (state.error == FailOnCriticalError) state.error = Raise(0x21, 0x5900).ax;
    return false;
}

bool Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    DosRegisters r;
    return Call(r, ax, bx, cx, dx);
}

uint32_t GetVector(uint8_t number) {
    const DosRegisters r = Raise(0x21, static_cast<uint16_t>(0x3500 | number));
    return static_cast<uint32_t>(r.es) << 16 | r.bx;
}

void SetVector(uint8_t number, uint32_t vector) {
    DosRegisters r{static_cast<uint16_t>(0x2500 | number), 0, 0, static_cast<uint16_t>(vector), 0, 0,
                   static_cast<uint16_t>(vector >> 16),    0, 0};
    hueza_interrupt(0x21, &r);
}

void SwapVectors(const uint32_t (&install)[VectorCount], uint32_t (&keep)[VectorCount]) {
    for (uint8_t i = 0; i < VectorCount; ++i) {
        keep[i] = GetVector(SwappedVectors[i]);
        SetVector(SwappedVectors[i], install[i]);
    }
}

// INT DCh on the whole key table.
void KeyTableCall(KeyTransfer direction, const KeyTable& table) {
    Raise(0xDC, AllKeys, 0, static_cast<uint8_t>(direction), Offset(table.data()));
}

// The error the last failure left, cleared: each file call hands its own back.
uint16_t TakenError() {
    const uint16_t e = state.error;
    state.error = 0;
    return e;
}

// ASCIZ copy for DOS; false, with "file not found" kept, when it does not fit.
bool ToAsciiz(std::string_view text, char* out, uint16_t size) {
    if (text.empty() || text.size() >= size || text.find('\0') != std::string_view::npos) {
        state.error = FileNotFound;
        return false;
    }
    for (uint16_t i = 0; i < text.size(); ++i) out[i] = text[i];
    out[text.size()] = 0;
    return true;
}

}  // namespace

void DosConsole::Initialise() {
    state.color = 15;
    state.userBreak = static_cast<uint8_t>(Raise(0x21, 0x3300).dx);
    for (uint8_t i = 0; i < VectorCount; ++i) state.startVectors[i] = GetVector(SwappedVectors[i]);
    const uint32_t self = static_cast<uint32_t>(OwnSegment()) << 16;
    SetVector(BreakVector, self | Offset(reinterpret_cast<const void*>(&hueza_break)));
    SetVector(CriticalErrorVector, self | Offset(reinterpret_cast<const void*>(&hueza_critical_error)));

    KeyTableCall(KeyTransfer::Read, state.userKeys);
    KeyTableCall(KeyTransfer::Write, OwnKeyTable());
    state.initialised = true;
    SetBreakCheck(true);
}

void DosConsole::PutBackUserState() {
    if (!state.initialised) return;
    state.initialised = false;
    KeyTableCall(KeyTransfer::Write, state.userKeys);
    Raise(0x21, 0x3301, 0, 0, state.userBreak);
}

void DosConsole::EndProcess(uint8_t code) {
    PutBackUserState();
    // DOS puts INT 22h..24h back from the PSP when the process ends.
    for (;;) Raise(0x21, static_cast<uint16_t>(0x4C00 | code));
}

void DosConsole::Stop() { Exit(StopExitCode); }

void DosConsole::WriteEscape(char final, uint8_t a, uint8_t b) {
    char text[12];
    uint8_t n = 0;
    text[n++] = 0x1B;
    text[n++] = '[';
    n = static_cast<uint8_t>(n + FormatNumber(a, 0, text + n));
    if (final != 'J') {
        text[n++] = ';';
        n = static_cast<uint8_t>(n + FormatNumber(b, 0, text + n));
    }
    text[n++] = final;
    Write(std::string_view(text, n));
}

void DosConsole::MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    WriteEscape('H', row, column);
}

void DosConsole::SetColor(uint8_t color) {
    state.color = color;
    // Console colours: bit 0 blue, 1 green, 2 red. The escape codes count red 1, green 2, blue 4.
    // Colour and reverse go in one sequence: DOSBox-X's console takes each as a whole new attribute.
    char text[] = "\x1B[0;30;7m";
    text[5] = static_cast<char>('0' + (((color & 4) >> 2) | (color & 2) | ((color & 1) << 2)));
    if (!state.reverse) text[6] = 'm';
    Write(std::string_view(text, state.reverse ? 9 : 7));
}

void DosConsole::SetReverse(bool on) {
    state.reverse = on;
    SetColor(state.color);
}

void DosConsole::ClearScreen() { WriteEscape('J', 2, 0); }

void DosConsole::Write(std::string_view bytes) {
    if (!bytes.empty()) Raise(0x21, 0x4000, 1, static_cast<uint16_t>(bytes.size()), Offset(bytes.data()));
}

uint8_t DosConsole::ReadKey() {
    // 07h never looks for STOP, so with the break check off it arrives as code 3; 08h lets DOS act on it.
    return static_cast<uint8_t>(Raise(0x21, hueza_break_on ? 0x0800 : 0x0700).ax);
}

uint8_t DosConsole::ReadLine(char* buffer, uint8_t keep) {
    // DOS line input: the first byte the room (126 characters and the CR), the second the count.
    uint8_t line[2 + MaxTail + 1] = {static_cast<uint8_t>(MaxTail + 1)};
    Raise(0x21, 0x0A00, 0, 0, Offset(line));
    Write("\n");  // DOS echoes only the CR
    // Some DOSes (DOSBox-X's) keep STOP, CTRL+C and ESC in the line as 03h and 1Bh. As on the host,
    // no byte below the space is text (no trail byte is), ESC clears what came before it, and the
    // cut never keeps half a character.
    uint8_t count = 0;
    for (uint8_t i = 0; i < line[1]; ++i) {
        const uint8_t b = line[2 + i];
        if (b == 0x1B) count = 0;
        if (b >= 0x20) line[2 + count++] = b;
    }
    uint8_t kept = 0;
    for (uint8_t size; kept < count; kept = static_cast<uint8_t>(kept + size)) {
        size = IsSjisLead(line[2 + kept]) ? 2 : 1;
        if (kept + size > keep || kept + size > count) break;
    }
    for (uint8_t i = 0; i < kept; ++i) buffer[i] = static_cast<char>(line[2 + i]);
    return kept;
}

void DosConsole::SetBreakCheck(bool on) {
    hueza_break_on = on ? 1 : 0;
    Raise(0x21, 0x3301, 0, 0, on ? state.userBreak : 0);
}

void DosConsole::SplitArguments() {
    state.argsSplit = true;
    const uint16_t self = OwnSegment();
    uint8_t length = FarByte(self, PspTail);
    if (length > 127) length = 127;
    for (uint8_t i = 0; i < length; ++i)
        state.tail[i] = static_cast<char>(FarByte(self, static_cast<uint16_t>(PspTail + 1 + i)));
    // Arguments are runs of bytes above the space, split at spaces and control characters.
    uint8_t i = 0;
    while (i < length) {
        while (i < length && static_cast<uint8_t>(state.tail[i]) <= ' ') ++i;
        const uint8_t start = i;
        while (i<length&& static_cast<uint8_t>(state.tail[i])> ' ') ++i;
        if (i > start) {
            state.argStart[state.argCount] = start;
            state.argLength[state.argCount++] = static_cast<uint8_t>(i - start);
        }
    }
}

uint8_t DosConsole::ArgCount() {
    if (!state.argsSplit) SplitArguments();
    return state.argCount;
}

std::string_view DosConsole::Arg(uint8_t n) {
    if (n < 1 || n > ArgCount()) return {};
    return std::string_view(state.tail + state.argStart[n - 1], state.argLength[n - 1]);
}

std::string_view DosConsole::GetEnv(std::string_view name) {
    // Two values can be in use at once (the editor's and the interpreter's), so two slots.
    char* value = state.env[state.envSlot];
    state.envSlot = static_cast<uint8_t>(state.envSlot ^ 1);
    const uint16_t self = OwnSegment();
    const uint16_t environment =
        static_cast<uint16_t>(FarByte(self, PspEnvironment) | FarByte(self, PspEnvironment + 1) << 8);
    if (environment == 0) return {};
    uint16_t at = 0;
    while (FarByte(environment, at) != 0) {
        uint16_t i = 0;
        while (i < name.size() &&
               FarByte(environment, static_cast<uint16_t>(at + i)) == UpperCase(static_cast<uint8_t>(name[i])))
            ++i;
        at = static_cast<uint16_t>(at + i);
        const bool match = i == name.size() && FarByte(environment, at) == '=';
        if (match) ++at;
        uint16_t length = 0;
        for (uint8_t b; (b = FarByte(environment, at)) != 0; ++at) {
            if (match && length < sizeof(state.env[0])) value[length++] = static_cast<char>(b);
        }
        ++at;
        if (match) return std::string_view(value, length);
        if (at >= 0x8000) break;  // an environment without its end
    }
    return {};
}

uint16_t DosConsole::ExpandPath(std::string_view path, char* out, uint16_t size) {
    char name[128];
    char full[128];
    DosRegisters r;
    if (!ToAsciiz(path, name, sizeof(name)) || !Call(r, 0x6000, 0, 0, 0, Offset(name), Offset(full))) {
        TakenError();  // the caller sees only that there is no path
        return 0;
    }
    uint16_t length = 0;
    while (length < sizeof(full) && full[length] != 0) ++length;
    if (length > size) return 0;
    for (uint16_t i = 0; i < length; ++i) out[i] = full[i];
    return length;
}

// DOS has no links: two names are one file when their full names are, in any case.
bool DosConsole::SameFile(std::string_view one, std::string_view other) {
    char a[128], b[128];
    const uint16_t length = ExpandPath(one, a, sizeof(a));
    if (length == 0 || length != ExpandPath(other, b, sizeof(b))) return false;
    for (uint16_t i = 0; i < length; ++i)
        if (UpperCase(static_cast<uint8_t>(a[i])) != UpperCase(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

int32_t DosConsole::FreeBytes(std::string_view directory) {
    uint8_t drive = 0;  // the current drive
    if (directory.size() >= 2 && directory[1] == ':')
        drive = static_cast<uint8_t>(UpperCase(static_cast<uint8_t>(directory[0])) - 'A' + 1);
    const DosRegisters r = Raise(0x21, 0x3600, 0, 0, drive);
    if (r.ax == 0xFFFF) return -1;
    const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(r.ax) * r.cx) * r.bx;
    return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
}

ProgramRun DosConsole::RunProgram(std::string_view path, std::string_view tail) {
    if (tail.size() > MaxTail) {
        // A cut tail would run a different command, so nothing runs.
        Write("\r\n ----- Command line too long for DOS (");
        WriteNumber(static_cast<uint16_t>(tail.size()), 0);
        Write(" > 126 bytes): nothing run -----");
        return ProgramRun::Failed;
    }
    char program[128];
    if (!ToAsciiz(path, program, sizeof(program))) {
        state.error = 0;
        return ProgramRun::Ran;
    }
    uint8_t command[1 + MaxTail + 1];
    command[0] = static_cast<uint8_t>(tail.size());
    for (uint8_t i = 0; i < tail.size(); ++i) command[1 + i] = static_cast<uint8_t>(tail[i]);
    command[1 + tail.size()] = 13;
    const uint16_t self = OwnSegment();
    const uint16_t parameters[7] = {0, Offset(command), self, PspFcb1, self, PspFcb2, self};
    Call(0x4B00, Offset(parameters), 0, Offset(program));
    state.error = 0;  // the outcome of a run is never read
    return ProgramRun::Ran;
}

void DosConsole::ReleaseVectors() {
    if (state.vectorsReleased) return;
    state.vectorsReleased = true;
    SwapVectors(state.startVectors, state.ownVectors);
}

void DosConsole::RetakeVectors() {
    if (!state.vectorsReleased) return;
    state.vectorsReleased = false;
    uint32_t unused[VectorCount];
    SwapVectors(state.ownVectors, unused);
}

// DOS takes a typed name as it stands: the backslash is its own separator.
uint16_t DosConsole::ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) {
    return CopyOut(typed, out, size);
}

// COMMAND.COM has no quoting; DOS names hold no blanks or redirections to protect.
uint16_t DosConsole::QuoteArgument(std::string_view text, char* out, uint16_t size) { return CopyOut(text, out, size); }

FileHandle DosConsole::Open(std::string_view path, uint8_t function, uint8_t mode) {
    char name[128];
    DosRegisters r;
    if (!ToAsciiz(path, name, sizeof(name))) return NoFile;
    // Some DOSes (DOSBox-X's) open a read-only file for writing and let 3Ch empty it; MS-DOS says 5.
    // 5Bh never opens a file that is there.
    if (function == 0x3C || (function == 0x3D && (mode & 3) != 0)) {
        if (Call(r, 0x4300, 0, 0, Offset(name)) && (r.cx & ReadOnlyAttribute) != 0) {
            state.error = AccessDenied;
            return NoFile;
        }
        state.error = 0;  // no such file yet, or a reason the open itself will give
    }
    if (!Call(r, static_cast<uint16_t>(function << 8 | mode), 0, 0, Offset(name))) return NoFile;
    return static_cast<FileHandle>(r.ax);
}

// Each file call hands back the error its DOS calls left, and clears it for the next.
OpenedFile DosConsole::OpenFile(std::string_view path) {
    const FileHandle file = Open(path, 0x3D, 0x02);
    return {file, {TakenError()}};
}

OpenedFile DosConsole::AppendFile(std::string_view path) {
    const FileHandle file = Open(path, 0x3D, 0x02);
    if (file == NoFile || Call(0x4202, static_cast<uint16_t>(file))) return {file, {TakenError()}};
    const uint16_t error = TakenError();
    CloseFile(file).Drop();  // the seek's error is the one reported
    return {NoFile, {error}};
}

OpenedFile DosConsole::CreateFile(std::string_view path) {
    const FileHandle file = Open(path, 0x3C, 0x00);
    return {file, {TakenError()}};
}

// DOS 3.0 and later: fails with error 80 when the name is in use.
OpenedFile DosConsole::CreateNewFile(std::string_view path) {
    const FileHandle file = Open(path, 0x5B, 0x00);
    return {file, {TakenError()}};
}

FileError DosConsole::DeleteFile(std::string_view path) {
    char name[128];
    const bool ok = ToAsciiz(path, name, sizeof(name)) && Call(0x4100, 0, 0, Offset(name));
    return FileError::Of(ok, TakenError());
}

// 56h will not rename onto a name in use, so the old file goes first.
FileError DosConsole::ReplaceFile(std::string_view from, std::string_view to) {
    char source[128], destination[128];
    if (!ToAsciiz(from, source, sizeof(source)) || !ToAsciiz(to, destination, sizeof(destination)))
        return FileError::Of(false, TakenError());
    if (!Call(0x4100, 0, 0, Offset(destination)) && state.error != FileNotFound)
        return FileError::Of(false, TakenError());
    state.error = 0;
    DosRegisters r;
    const bool ok = Call(r, 0x5600, 0, 0, Offset(source), 0, Offset(destination));
    return FileError::Of(ok, TakenError());
}

FileError DosConsole::SeekFile(FileHandle file, uint32_t offset) {
    const bool ok =
        Call(0x4200, static_cast<uint16_t>(file), static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset));
    return FileError::Of(ok, TakenError());
}

FileCount DosConsole::ReadBlock(FileHandle file, uint8_t* buffer, uint16_t size) {
    DosRegisters r;
    if (size == 0 || !Call(r, 0x3F00, static_cast<uint16_t>(file), size, Offset(buffer))) return {0, {TakenError()}};
    return {r.ax, {TakenError()}};
}

FileCount DosConsole::WriteBlock(FileHandle file, const uint8_t* buffer, uint16_t size) {
    DosRegisters r;
    if (!Call(r, 0x4000, static_cast<uint16_t>(file), size, Offset(buffer))) return {0, {TakenError()}};
    if (r.ax < size) state.error = InsufficientDiskSpace;  // DOS tells of a full disk only by the count
    return {r.ax, {TakenError()}};
}

FileError DosConsole::CloseFile(FileHandle file) {
    Call(0x3E00, static_cast<uint16_t>(file));
    return {TakenError()};
}

FileError DosConsole::GetFileStamp(FileHandle file, FileStamp& stamp) {
    DosRegisters r;
    if (!Call(r, 0x5700, static_cast<uint16_t>(file))) return FileError::Of(false, TakenError());
    stamp.seconds = static_cast<uint64_t>(r.dx) << 16 | r.cx;  // DOS date and time, kept as they are
    stamp.fraction = 0;
    return {TakenError()};
}

FileError DosConsole::SetFileStamp(FileHandle file, const FileStamp& stamp) {
    const bool ok = Call(0x5701, static_cast<uint16_t>(file), static_cast<uint16_t>(stamp.seconds),
                         static_cast<uint16_t>(stamp.seconds >> 16));
    return FileError::Of(ok, TakenError());
}

FileError DosConsole::GetFileLength(FileHandle file, uint32_t& length) {
    DosRegisters r;
    const bool ok = Call(r, 0x4202, static_cast<uint16_t>(file)) && Call(0x4200, static_cast<uint16_t>(file));
    length = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    return FileError::Of(ok, TakenError());
}

void DosConsole::Interrupt(uint8_t number, Registers& regs) {
    const uint16_t self = OwnSegment();
    DosRegisters r{regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.ds, regs.es, 0};
    if (regs.data != nullptr) {
        r.dx = Offset(regs.data);
        r.ds = self;
    }
    if (r.ds == 0) r.ds = self;
    if (r.es == 0) r.es = self;
    hueza_interrupt(number, &r);
    regs.ax = r.ax;
    regs.bx = r.bx;
    regs.cx = r.cx;
    regs.dx = r.dx;
    regs.si = r.si;
    regs.di = r.di;
    regs.flags = r.flags;
}

#if defined(__MSP430__)
void DosConsole::OutPort(uint16_t port, uint8_t value) { hueza_out_port(port, value); }

void DosConsole::WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) {
    hueza_far_store(segment, offset, value);
}

void DosConsole::FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value) {
    hueza_far_fill(segment, count, value);
}
#else
void DosConsole::OutPort(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

void DosConsole::WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb %2, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "r"(segment), "b"(offset), "q"(value)
                 : "memory");
}

void DosConsole::FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\txorw %%di, %%di\n\tcld\n\trep stosw\n\tpopw %%es"
                 : "+c"(count)
                 : "b"(segment), "a"(value)
                 : "di", "memory", "cc");
}
#endif

}  // namespace hueza
