#include "platform/pc98/HostConsole.h"

#include <cstdint>
#include <cstring>

#include "console/KeyCodes.h"
#include "platform/pc98/CodePage.h"
#include "platform/pc98/PerPlatform.h"

namespace hueza {

HostConsole::HostConsole(Machine& machine, HostDos& dos, KeySource& keys, std::vector<std::string> args, EnvLookup env)
    : machine_(machine), dos_(dos), keys_(keys), args_(std::move(args)), env_(std::move(env)) {}

void HostConsole::KeyTableCall(KeyTransfer direction, KeyTable& table) {
    Registers regs;
    regs.SetCl(static_cast<uint8_t>(direction));
    regs.ax = AllKeys;
    regs.data = table.data();
    machine_.Interrupt(0xDC, regs);
}

void HostConsole::Initialise() {
    KeyTableCall(KeyTransfer::Read, userKeys_);
    KeyTable own = OwnKeyTable();
    KeyTableCall(KeyTransfer::Write, own);
    machine_.Keys().SetBreakCheck(true);
    initialised_ = true;
}

void HostConsole::EndProcess(uint8_t code) {
    if (initialised_) {
        KeyTableCall(KeyTransfer::Write, userKeys_);
        initialised_ = false;
    }
    machine_.Keys().SetBreakCheck(true);
    throw ProgramEnd{code};
}

void HostConsole::MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    machine_.Text().MoveCursor(column - 1, row - 1);
}

void HostConsole::UpdateAttribute() {
    // Console colours: bit 0 blue, bit 1 green, bit 2 red. Attribute: bit 5 blue, 6 red, 7 green.
    uint8_t attr = 0x01;
    if (color_ & 1) attr |= 0x20;
    if (color_ & 2) attr |= 0x80;
    if (color_ & 4) attr |= 0x40;
    if (reverse_) attr |= 0x04;
    machine_.Text().SetAttribute(attr);
}

void HostConsole::SetColor(uint8_t color) {
    color_ = color;
    UpdateAttribute();
}

void HostConsole::SetReverse(bool on) {
    reverse_ = on;
    UpdateAttribute();
}

void HostConsole::ClearScreen() { machine_.Text().Clear(); }

void HostConsole::Write(std::string_view bytes) {
    for (char c : bytes) machine_.Text().Out(static_cast<uint8_t>(c));
}

uint8_t HostConsole::ReadKey() {
    for (;;) {
        uint8_t byte = 0;
        bool stop = false;
        if (machine_.Keys().NextByte(byte, stop)) {
            if (!stop) return byte;
            Write("^C\r\n");
            Exit(StopExitCode);
        }
        keys_.WaitForKeys(machine_);
    }
}

namespace {

// DOS line input takes 126 characters' bytes, the CR being the 127th.
constexpr size_t MaxTyped = 126;

// The cells the typed characters from a byte on take on the screen.
int CellsFrom(const std::string& bytes, size_t from) {
    int cells = 0;
    for (size_t i = from; i < bytes.size();) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        const bool pair = IsSjisLead(b) && i + 1 < bytes.size();
        cells += pair && !IsHalfWidthDouble(b, static_cast<uint8_t>(bytes[i + 1])) ? 2 : 1;
        i += pair ? 2 : 1;
    }
    return cells;
}

}  // namespace

// The characters from a byte on taken off the screen and out of the line.
void HostConsole::Erase(TypedLine& line, size_t from) {
    const int cells = CellsFrom(line.bytes, from);
    for (int i = 0; i < cells; ++i) Write("\b");
    for (int i = 0; i < cells; ++i) Write(" ");
    for (int i = 0; i < cells; ++i) Write("\b");
    line.bytes.resize(from);
}

// One key of line input: BS takes the last character back, ESC the whole line; other control
// keys do nothing; a character is echoed while it fits, else the bell rings.
void HostConsole::Type(TypedLine& line, uint8_t key) {
    if (key == KeyCode::NoCharacter) {
        ReadKey();  // its code is not text
        return;
    }
    if (key == KeyCode::Backspace) {
        if (!line.starts.empty()) {
            Erase(line, line.starts.back());
            line.starts.pop_back();
        }
        return;
    }
    if (key == KeyCode::Escape) {
        Erase(line, 0);
        line.starts.clear();
        return;
    }
    if (key < 0x20) return;
    std::string character(1, static_cast<char>(key));
    if (IsSjisLead(key)) character += static_cast<char>(ReadKey());
    if (line.bytes.size() + character.size() > MaxTyped) {
        machine_.Text().Out(Bell);
        return;
    }
    line.starts.push_back(line.bytes.size());
    line.bytes += character;
    Write(character);
}

uint8_t HostConsole::ReadLine(char* buffer, uint8_t keep) {
    TypedLine line;
    for (uint8_t key = ReadKey(); key != KeyCode::Return; key = ReadKey()) Type(line, key);
    Write("\r\n");
    const size_t n = std::min<size_t>(keep, line.bytes.size());
    std::memcpy(buffer, line.bytes.data(), n);
    return static_cast<uint8_t>(n);
}

void HostConsole::SetBreakCheck(bool on) { machine_.Keys().SetBreakCheck(on); }

uint8_t HostConsole::ArgCount() { return static_cast<uint8_t>(std::min<size_t>(args_.size(), 255)); }

std::string_view HostConsole::Arg(uint8_t n) {
    if (n < 1 || n > args_.size()) return {};
    return args_[n - 1u];
}

std::string_view HostConsole::GetEnv(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(UpperCase(static_cast<uint8_t>(c)));
    const std::optional<std::string> value = env_ ? env_(upper) : std::nullopt;
    std::string& kept = envValues_[upper];
    kept = value.value_or("");
    return kept;
}

uint16_t HostConsole::ExpandPath(std::string_view path, char* out, uint16_t size) {
    const std::string full = dos_.Expand(path);
    if (full.size() > size) return 0;
    std::memcpy(out, full.data(), full.size());
    return static_cast<uint16_t>(full.size());
}

int32_t HostConsole::FreeBytes(std::string_view directory) { return dos_.FreeBytes(directory); }

std::vector<std::string> HostConsole::TailArguments(std::string_view tail) {
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C')) {
        tail.remove_prefix(2);
        while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
        return {"-c", std::string(tail)};
    }
    return {std::string(tail)};
}

ProgramRun HostConsole::RunProgram(std::string_view path, std::string_view tail) {
    if (!dos_.ChildrenRefused().empty()) {
        Write(dos_.ChildrenRefused());
        EndLine();
        return ProgramRun::NotRun;
    }
    keys_.BeforeChild();
    const int status = dos_.Run(path.empty() ? std::string("/bin/sh") : std::string(path), TailArguments(tail));
    keys_.AfterChild();
    return status == 0 ? ProgramRun::Ran : ProgramRun::Failed;
}

// As Debian's own tools choose: VISUAL, then EDITOR, then sensible-editor or the editor
// alternative where the PATH has them, then vi. A program found on the PATH is named by its full
// path, quoted, so the interpreter runs that one whatever the directory holds.
std::string_view HostConsole::EditorCommand() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const std::optional<std::string> value = env_ ? env_(name) : std::nullopt;
        if (value && !value->empty()) return editorCommand_ = *value;
    }
    const std::optional<std::string> path = env_ ? env_("PATH") : std::nullopt;
    for (const char* program : {"sensible-editor", "editor"}) {
        const std::string found = path ? FindOnPath(*path, program) : std::string();
        if (found.empty()) continue;
        char quoted[1024];
        const uint16_t n = QuoteArgument(found, quoted, sizeof(quoted));
        if (n <= sizeof(quoted)) return editorCommand_.assign(quoted, n);
    }
    return "vi";
}

// Typed names are Shift-JIS; host file names are UTF-8, an image's Shift-JIS as typed. ASCII stays
// as typed, except that the DOS separator, a backslash that is not a trail byte, becomes the host's.
uint16_t HostConsole::ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) {
    std::string name;
    const bool keep = dos_.ShiftJisNames();
    for (size_t i = 0; i < typed.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(typed[i]);
        if (b < 0x80) {
            name += b == '\\' ? PathSeparator() : static_cast<char>(b);
        } else if (IsSjisLead(b)) {
            if (i + 1 < typed.size()) name += keep ? std::string(typed.substr(i, 2)) : SjisToUtf8(typed.substr(i, 2));
            ++i;  // a lead byte cut off from its trail is dropped
        } else if (keep) {
            name += static_cast<char>(b);
        } else {
            name += SjisToUtf8(typed.substr(i, 1));
        }
    }
    return CopyOut(name, out, size);
}

// POSIX shell quoting: the text inside single quotes, each quote as '\''.
uint16_t HostConsole::QuoteArgument(std::string_view text, char* out, uint16_t size) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return CopyOut(quoted, out, size);
}

}  // namespace hueza
