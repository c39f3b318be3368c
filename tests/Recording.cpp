/*
 * Writes a text log of one test run: the calls the program makes on its console with their
 * results, then the final state of the machine and the test directory. RecordingConsole passes the
 * program's calls on to the console it wraps, c_, and hands the results back unchanged, so
 * recording does not steer the run. The small helpers turn arguments, registers and data into
 * text, and replace what differs between runs, such as the temporary directory and fresh times,
 * with fixed words. OpenRecording supplies the file; RecordMachine and RecordFiles write the
 * closing state to the log they are given.
 */
#include "Recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace hueza::test {

namespace {

// The result is cut at 255 characters, so text of unbounded length (paths, data, whole rows) is
// joined on outside this call. The values go through C varargs and must match the format, which is
// why 64-bit ones are cast to unsigned long long for %llu and %llx.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof(text), format, values...);
    return text;
}

// Two digits a byte with nothing between them: the bytes 0D 41 give "0D41". A size of 0 gives an
// empty string and reads nothing.
std::string Hex(const uint8_t* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += Format("%02X", bytes[i]);
    return out;
}

// The data pointer in Registers is left out: an address can differ from run to run. Interrupt logs
// the bytes it points to where they matter.
std::string Regs(const Registers& r) {
    return Format("ax=%04X bx=%04X cx=%04X dx=%04X si=%04X di=%04X ds=%04X es=%04X fl=%04X", r.ax, r.bx, r.cx, r.dx,
                  r.si, r.di, r.ds, r.es, r.flags);
}

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    // The cast keeps a byte of 80 or more from being sign-extended into the upper bits where char
    // is signed. The product wraps at 64 bits, which is well defined for an unsigned type.
    for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return hash;
}

std::string WithoutDir(std::string text, const std::string& dir) {
    // Replaces every occurrence, searching from the start each time: with dir /tmp/a,
    // "/tmp/a/QK98.COM" becomes "<dir>/QK98.COM". An empty dir must be ruled out first, because
    // find would match it at 0 for ever.
    for (size_t at; !dir.empty() && (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<dir>");
    return text;
}

// A stamp the test set is a fixed one; any other is the time of the run.
std::string Stamp(const FileStamp& stamp) {
    // The same cut-off as in RecordFiles, so a test that wants its stamp in the log must choose
    // one below it. The number after the dot is the raw fraction field, not decimal digits of a
    // second.
    if (stamp.seconds >= 1500000000) return "now";
    return Format("%llu.%u", static_cast<unsigned long long>(stamp.seconds), stamp.fraction);
}

}  // namespace

// Each entry is one line, so the text must hold no raw line feed or zero byte; Quoted sees to that
// for program data. log_ must be an open stream, and OpenRecording can return null.
void RecordingConsole::Line(const std::string& text) {
    std::fputs(text.c_str(), log_);
    std::fputc('\n', log_);
}

std::string RecordingConsole::Quoted(std::string_view bytes) const {
    // The directory is taken out before escaping, since an escaped byte in the path would no
    // longer match dir_.
    const std::string text = WithoutDir(std::string(bytes), dir_);
    std::string out = "\"";
    for (char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        // Quotes and backslashes are escaped too, so the end of a string and an escape cannot be
        // mistaken for data: A"B followed by CR is logged as "A\x22B\x0D". Bytes of 7F and up are
        // escaped as well, which keeps these strings plain ASCII whatever their encoding.
        out += b >= 0x20 && b < 0x7F && b != '"' && b != '\\' ? std::string(1, ch) : Format("\\x%02X", b);
    }
    return out + "\"";
}

void RecordingConsole::Initialise() {
    // Logged before the call, as in the other plain output calls below, so the entry is there even
    // if the call throws.
    Line("Initialise");
    c_.Initialise();
}
void RecordingConsole::MoveCursor(uint8_t column, uint8_t row) {
    Line(Format("MoveCursor %u %u", column, row));
    c_.MoveCursor(column, row);
}
void RecordingConsole::SetColor(uint8_t color) {
    Line(Format("SetColor %u", color));
    c_.SetColor(color);
}
void RecordingConsole::SetReverse(bool on) {
    Line(Format("SetReverse %d", on));
    c_.SetReverse(on);
}
void RecordingConsole::ClearScreen() {
    Line("ClearScreen");
    c_.ClearScreen();
}
void RecordingConsole::Write(std::string_view bytes) {
    Line("Write " + Quoted(bytes));
    c_.Write(bytes);
}
void RecordingConsole::Screen() {
    // Every cell adds its code and attribute, row by row, and the log gets only a hash of it all:
    // it shows that a screen differs, not where. At counts from 0, unlike AttrAt and RowText in
    // RecordMachine. The screen is read straight from the machine, so this makes no console call
    // of its own.
    std::string cells;
    const TextScreen& t = machine_.Text();
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const TextScreen::Cell& cell = t.At(column, row);
            cells += Format("%04X%02X", cell.code, cell.attr);
        }
    Line(Format("Screen %016llx cursor=%d,%d shown=%d bells=%u", static_cast<unsigned long long>(Fnv1a(cells)),
                t.CursorColumn(), t.CursorRow(), t.CursorShown(), t.Bells()));
}

// Only notes the moment and the screen; nothing is passed on to c_.
void RecordingConsole::KeyWait() {
    Line("KeyWait");
    Screen();
}

uint8_t RecordingConsole::ReadKey() {
    // The screen is logged before the key is read, as the user would see it when pressing the key.
    // If the script has run out, the read throws ScriptEnded and the log has this screen with no
    // ReadKey entry after it.
    Screen();
    const uint8_t key = c_.ReadKey();
    Line(Format("ReadKey -> %02X", key));
    return key;
}
uint8_t RecordingConsole::ReadLine(char* buffer, uint8_t keep) {
    // Logged again after the read, so that what the line input itself left on the screen is seen
    // as well.
    Screen();
    const uint8_t n = c_.ReadLine(buffer, keep);
    Line(Format("ReadLine %u -> ", keep) + Quoted(std::string_view(buffer, n)));
    Screen();
    return n;
}
void RecordingConsole::SetBreakCheck(bool on) {
    Line(Format("SetBreakCheck %d", on));
    c_.SetBreakCheck(on);
}
uint8_t RecordingConsole::ArgCount() {
    const uint8_t n = c_.ArgCount();
    Line(Format("ArgCount -> %u", n));
    return n;
}
std::string_view RecordingConsole::Arg(uint8_t n) {
    const std::string_view arg = c_.Arg(n);
    Line(Format("Arg %u -> ", n) + Quoted(arg));
    return arg;
}
std::string_view RecordingConsole::GetEnv(std::string_view name) {
    const std::string_view value = c_.GetEnv(name);
    Line("GetEnv " + Quoted(name) + " -> " + Quoted(value));
    return value;
}
uint16_t RecordingConsole::ExpandPath(std::string_view path, char* out, uint16_t size) {
    const uint16_t n = c_.ExpandPath(path, out, size);
    // A count above size means the result did not fit, so out is not read and an empty string is
    // logged: size 64 and count 70 give 64 -> 70 "". The count is of the path as returned, before
    // Quoted shortens the directory. ConsoleNameToPath and QuoteArgument follow the same rule.
    Line("ExpandPath " + Quoted(path) + Format(" %u -> %u ", size, n) +
         Quoted(std::string_view(out, n <= size ? n : 0)));
    return n;
}
bool RecordingConsole::SameFile(std::string_view one, std::string_view other) {
    const bool same = c_.SameFile(one, other);
    Line("SameFile " + Quoted(one) + " " + Quoted(other) + Format(" -> %d", same));
    return same;
}
int32_t RecordingConsole::FreeBytes(std::string_view directory) {
    const int32_t n = c_.FreeBytes(directory);
    // The real disk's free space changes from run to run; only a figure a test chose is kept.
    const bool real = n > 100000000;
    Line("FreeBytes " + Quoted(directory) + " -> " + (real ? std::string("plenty") : std::to_string(n)));
    return n;
}
ProgramRun RecordingConsole::RunProgram(std::string_view path, std::string_view tail) {
    // The command gets its line before it runs and the outcome an indented one afterwards, so a
    // run that never returns can still be traced. The outcome is "not run", "ran 1" for Ran, or
    // "ran 0" for anything else.
    Line("RunProgram " + Quoted(path) + " " + Quoted(tail));
    const ProgramRun ran = c_.RunProgram(path, tail);
    Line(ran == ProgramRun::NotRun ? std::string("  not run") : Format("  ran %d", ran == ProgramRun::Ran));
    return ran;
}
void RecordingConsole::ReleaseVectors() {
    Line("ReleaseVectors");
    c_.ReleaseVectors();
}
void RecordingConsole::RetakeVectors() {
    Line("RetakeVectors");
    c_.RetakeVectors();
}
char RecordingConsole::PathSeparator() {
    const char c = c_.PathSeparator();
    // A lone char has no terminating zero, so it is passed as a view of length 1. A backslash
    // shows as "\x5C".
    Line("PathSeparator -> " + Quoted(std::string_view(&c, 1)));
    return c;
}
bool RecordingConsole::ShiftJisPaths() {
    const bool b = c_.ShiftJisPaths();
    Line(Format("ShiftJisPaths -> %d", b));
    return b;
}
uint16_t RecordingConsole::ConsoleNameToPath(std::string_view typed, char* out, uint16_t size) {
    const uint16_t n = c_.ConsoleNameToPath(typed, out, size);
    Line("ConsoleNameToPath " + Quoted(typed) + Format(" %u -> %u ", size, n) +
         Quoted(std::string_view(out, n <= size ? n : 0)));
    return n;
}
uint16_t RecordingConsole::QuoteArgument(std::string_view text, char* out, uint16_t size) {
    const uint16_t n = c_.QuoteArgument(text, out, size);
    Line("QuoteArgument " + Quoted(text) + Format(" %u -> %u ", size, n) +
         Quoted(std::string_view(out, n <= size ? n : 0)));
    return n;
}
std::string_view RecordingConsole::EditorCommand() {
    const std::string_view s = c_.EditorCommand();
    Line("EditorCommand -> " + Quoted(s));
    return s;
}
void RecordingConsole::Error(const FileError& error) {
    // Success writes nothing. The indented line carries no call name, so this must come straight
    // after the line of the call it belongs to.
    if (error.Failed()) Line(Format("  error %u", error.number));
}
OpenedFile RecordingConsole::Opened(const char* call, std::string_view path, const OpenedFile& f) {
    Line(std::string(call) + " " + Quoted(path) + Format(" -> %d", f.file));
    Error(f.error);
    return f;
}
// The real call is an argument, so it has finished before Opened writes its line. The handle is
// logged even when the open failed; the error line below it tells the two apart.
OpenedFile RecordingConsole::OpenFile(std::string_view path) { return Opened("OpenFile", path, c_.OpenFile(path)); }
OpenedFile RecordingConsole::AppendFile(std::string_view path) {
    return Opened("AppendFile", path, c_.AppendFile(path));
}
OpenedFile RecordingConsole::CreateFile(std::string_view path) {
    return Opened("CreateFile", path, c_.CreateFile(path));
}
OpenedFile RecordingConsole::CreateNewFile(std::string_view path) {
    return Opened("CreateNewFile", path, c_.CreateNewFile(path));
}
FileError RecordingConsole::DeleteFile(std::string_view path) {
    const FileError e = c_.DeleteFile(path);
    Line("DeleteFile " + Quoted(path) + Format(" -> %d", !e.Failed()));
    Error(e);
    return e;
}
FileError RecordingConsole::ReplaceFile(std::string_view from, std::string_view to) {
    const FileError e = c_.ReplaceFile(from, to);
    Line("ReplaceFile " + Quoted(from) + " " + Quoted(to) + Format(" -> %d", !e.Failed()));
    Error(e);
    return e;
}
FileError RecordingConsole::SeekFile(FileHandle file, uint32_t offset) {
    const FileError e = c_.SeekFile(file, offset);
    Line(Format("SeekFile %d %u -> %d", file, offset, !e.Failed()));
    Error(e);
    return e;
}
FileCount RecordingConsole::ReadBlock(FileHandle file, uint8_t* buffer, uint16_t size) {
    const FileCount n = c_.ReadBlock(file, buffer, size);
    // Only the n.count bytes that were read are hashed; the rest of the buffer still holds
    // whatever was there before.
    Line(Format("ReadBlock %d %u -> %u %016llx", file, size, n.count,
                static_cast<unsigned long long>(Fnv1a(std::string(reinterpret_cast<char*>(buffer), n.count)))));
    Error(n.error);
    return n;
}
FileCount RecordingConsole::WriteBlock(FileHandle file, const uint8_t* buffer, uint16_t size) {
    // The hash covers all the bytes the program asked to write, even if fewer were written; the
    // count after the arrow shows a short write.
    const FileCount n = c_.WriteBlock(file, buffer, size);
    Line(Format("WriteBlock %d %u %016llx -> %u", file, size,
                static_cast<unsigned long long>(Fnv1a(std::string(reinterpret_cast<const char*>(buffer), size))),
                n.count));
    Error(n.error);
    return n;
}
FileError RecordingConsole::CloseFile(FileHandle file) {
    // Logged before the call and without a result; a failure shows only as the error line that
    // follows.
    Line(Format("CloseFile %d", file));
    const FileError e = c_.CloseFile(file);
    Error(e);
    return e;
}
FileError RecordingConsole::GetFileStamp(FileHandle file, FileStamp& stamp) {
    const FileError e = c_.GetFileStamp(file, stamp);
    Line(Format("GetFileStamp %d -> %d ", file, !e.Failed()) + Stamp(stamp));
    Error(e);
    return e;
}
FileError RecordingConsole::SetFileStamp(FileHandle file, const FileStamp& stamp) {
    const FileError e = c_.SetFileStamp(file, stamp);
    Line(Format("SetFileStamp %d ", file) + Stamp(stamp) + Format(" -> %d", !e.Failed()));
    Error(e);
    return e;
}
FileError RecordingConsole::GetFileLength(FileHandle file, uint32_t& length) {
    const FileError e = c_.GetFileLength(file, length);
    Line(Format("GetFileLength %d -> %d %u", file, !e.Failed(), length));
    Error(e);
    return e;
}
void RecordingConsole::Interrupt(uint8_t number, Registers& regs) {
    const bool keys = number == 0xDC && regs.data != nullptr;
    std::string text = Format("Interrupt %02X ", number) + Regs(regs);
    // The data must be turned into text before the call, because the interrupt may overwrite it in
    // place. The registers are likewise changed in place, so Regs is taken once on each side. The
    // whole line is written only after the call returns.
    if (keys) text += " in=" + Hex(static_cast<const uint8_t*>(regs.data), KeyFieldSize(regs.ax));
    c_.Interrupt(number, regs);
    text += " -> " + Regs(regs);
    if (keys) text += " out=" + Hex(static_cast<const uint8_t*>(regs.data), KeyFieldSize(regs.ax));
    Line(text);
}
void RecordingConsole::OutPort(uint16_t port, uint8_t value) {
    Line(Format("OutPort %04X %02X", port, value));
    c_.OutPort(port, value);
}
void RecordingConsole::WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) {
    Line(Format("SegmentByte %04X:%04X=%02X", segment, offset, value));
    c_.WriteSegmentByte(segment, offset, value);
}
void RecordingConsole::FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value) {
    Line(Format("SegmentWords %04X:0000=%04X x%u", segment, value, count));
    c_.FillSegmentWords(segment, count, value);
}
void RecordingConsole::EndProcess(uint8_t code) {
    // Must be logged first: ending the process need not return here.
    Line(Format("EndProcess %u", code));
    c_.EndProcess(code);
}

// Returns null when HUEZA_RECORD_DIR is unset or empty, when no test is running, or when the file
// cannot be opened; the directory is not created. Otherwise the caller owns the stream and must
// close it.
std::FILE* OpenRecording() {
    const char* dir = std::getenv("HUEZA_RECORD_DIR");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (dir == nullptr || *dir == 0 || test == nullptr) return nullptr;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Names of parameterised tests hold slashes, which would be read as directories: suite
    // Inst/Suite with test Case/0 gives Inst_Suite.Case_0.log.
    for (char& c : name)
        if (c == '/') c = '_';
    // Appending lets several runs in one test share a log. It also means that running the test
    // again adds to the old log, so start with an empty directory when comparing.
    return std::fopen((std::string(dir) + "/" + name + ".log").c_str(), "a");
}

void RecordMachine(std::FILE* log, const Machine& machine) {
    const TextScreen& t = machine.Text();
    // Unlike the hash in Screen, the final rows are written out in full, attributes in hex and
    // then text, so a difference can be located. Rows and columns count from 1 here.
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string attrs;
        for (int column = 1; column <= ScreenColumns; ++column) attrs += Format("%02X", t.AttrAt(column, row));
        std::string text;
        // Without the cast a byte such as 82 would be negative where char is signed, and so would
        // count as a control character. Bytes of 80 and up go out raw here, unlike in Quoted.
        for (char c : t.RowText(row))
            text += static_cast<uint8_t>(c) >= 0x20 && c != '\\' ? std::string(1, c)
                                                                 : Format("\\x%02X", static_cast<uint8_t>(c));
        std::fprintf(log, "Row %2d %s | %s\n", row, attrs.c_str(), text.c_str());
    }
    std::fprintf(log, "Cursor %d,%d shown=%d bells=%u\n", t.CursorColumn(), t.CursorRow(), t.CursorShown(), t.Bells());
    const Graphics& g = machine.Display();
    std::string planes;
    // The four planes are joined in order and hashed as one. Plane is called twice for each, so
    // both calls must refer to the same storage for the iterators to form a range.
    for (size_t p = 0; p < 4; ++p) planes.append(g.Plane(p).begin(), g.Plane(p).end());
    std::fprintf(log, "Graphics shown=%d area=%02X mode=%u pages=%u,%u planes=%016llx", g.Shown(), g.DisplayArea(),
                 g.PaletteMode(), g.DisplayPage(), g.DrawPage(), static_cast<unsigned long long>(Fnv1a(planes)));
    for (uint8_t i = 0; i < 16; ++i) {
        const auto& l = g.AnalogLevels(i);
        // One hex digit for each of the three levels: 15, 0, 8 prints as F08.
        std::fprintf(log, " %X%X%X", l[0], l[1], l[2]);
    }
    std::fputc('\n', log);
    const Keyboard& k = machine.Keys();
    std::string keys;
    for (const auto& d : k.FunctionKeys()) keys += Hex(d.data(), d.size());
    for (const auto& d : k.EditingKeys()) keys += Hex(d.data(), d.size());
    std::fprintf(log, "Keys break=%d %s\n", k.BreakCheck(), keys.c_str());
    // All the machine saw, the console layer's own interrupts included.
    std::string traffic;
    // Entries vary in length, so each ends in a line feed to keep neighbours apart in the hash.
    // Registers and data are added outside Format, whose buffer could cut them short. The number
    // of entries is logged beside the hash: the same number with another hash means that contents
    // or order changed.
    for (const Traffic& sent : machine.TrafficSent())
        traffic +=
            Format("%u %04X %04X %04X %u ", static_cast<unsigned>(sent.kind), sent.a, sent.b, sent.value, sent.count) +
            Regs(sent.regs) + " " + Hex(sent.data.data(), sent.data.size()) + "\n";
    std::fprintf(log, "Traffic %zu %016llx\n", machine.TrafficSent().size(),
                 static_cast<unsigned long long>(Fnv1a(traffic)));
}

void RecordFiles(std::FILE* log, const std::string& dir) {
    namespace fs = std::filesystem;
    // A directory walk has no fixed order, so the entries are gathered and sorted before anything
    // is written.
    std::map<std::string, std::string> entries;  // in name order
    std::error_code error;
    // The error_code forms are used, increment included, because ++ would throw. An error ends the
    // walk, and the entries found so far are still logged.
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string path = it->path().string();
        // Cuts off the directory but keeps the slash: /tmp/a/QK98.COM under /tmp/a is named
        // /QK98.COM.
        const std::string name = path.substr(dir.size());
        struct stat st {};
        // lstat describes a link itself, so a link is logged with its target, even a dangling one.
        // An entry that cannot be examined is left out.
        if (::lstat(path.c_str(), &st) != 0) continue;
        // The octal mode includes the file type: a regular file with permissions 644 shows as
        // 100644.
        std::string entry = Format("mode=%o", st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            entry += " link=" + WithoutDir(fs::read_symlink(it->path(), error).string(), dir);
        } else if (S_ISREG(st.st_mode) && name.ends_with(".img")) {
            entry += " (a file system image: its contents hold the times of the run)";
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes =
                WithoutDir(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), dir);
            entry += Format(" size=%zu hash=%016llx", bytes.size(), static_cast<unsigned long long>(Fnv1a(bytes)));
            // A stamp set back is a fixed one; a fresh file has the time of the run.
            if (st.st_mtim.tv_sec < 1500000000)
                entry += Format(" mtime=%lld", static_cast<long long>(st.st_mtim.tv_sec));
        }
        entries[name] = entry;
    }
    for (const auto& [name, entry] : entries) std::fprintf(log, "File %s %s\n", name.c_str(), entry.c_str());
}

}  // namespace hueza::test
