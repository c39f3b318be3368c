#include "export/Export.h"

#include "console/Colors.h"
#include "console/Encoding.h"
#include "console/KeyCodes.h"
#include "console/Keys.h"
#include "console/ScreenPlaces.h"
#include "export/ConfigFormat.h"

namespace hueza {

namespace {

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
// 出力ファイル名（省略時は QK.CFG） :             <
constexpr std::string_view NamePrompt =
    "\x8Fo\x97\xCD\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x81i\x8F\xC8\x97\xAA\x8E\x9E\x82\xCD QK.CFG\x81j :             <";
// 既存ファイルです。出力しますか？
constexpr std::string_view FileExists =
    "\x8A\xF9\x91\xB6\x83t\x83@\x83"
    "C\x83\x8B\x82\xC5\x82\xB7\x81"
    "B\x8Fo\x97\xCD\x82\xB5\x82\xDC\x82\xB7\x82\xA9"
    "\x81H ";
// ディスクの空容量が足りません。
constexpr std::string_view NoSpace =
    "\x83"
    "f\x83"
    "B\x83X\x83N\x82\xCC\x8B\xF3\x97"
    "e\x97\xCA\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B ";
// File名 が不正です: the words of the start-up's refusal of a name
constexpr std::string_view TargetNamed = "File\x96\xBC \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7  ";
// 異　常　終　了
constexpr std::string_view CreateFailed = "\x88\xD9\x81@\x8F\xED\x81@\x8FI\x81@\x97\xB9  ";
// clang-format on
// The typed name goes after the prompt's colon and a space.
constexpr uint8_t NameColumn = 53;
// The companion's pause stands at the start of a line; the row 17 messages have the text alone.
constexpr std::string_view CompanionPause = " ----- Hit any key -----";
constexpr std::string_view HitAnyKey = CompanionPause.substr(1);

void EndLine(ConfigText& out) { out.Append("\r\n"); }

std::string_view TextAt(const SettingsImage& image, uint16_t position, uint16_t longest) {
    const char* start = reinterpret_cast<const char*>(&image[position - 1u]);
    uint16_t length = 0;
    while (length < longest && start[length] != 0) ++length;
    return std::string_view(start, length);
}

void AppendColor(ConfigText& out, uint8_t v, uint8_t highMask) {
    const uint8_t high = static_cast<uint8_t>(v & highMask);
    out.AppendNumber(v & 7u);
    if (high == 0) return;
    out.Append(" + ");
    out.AppendNumber(high, 2);
}

void AppendValue(ConfigText& out, const SettingsImage& image, const KeywordLine& line) {
    const uint8_t v = ImageByte(image, line.position);
    switch (line.form) {
        case ValueForm::Slot: out.Append(SlotText(image, line.position)); break;
        case ValueForm::Plain: out.AppendNumber(v); break;
        case ValueForm::Back: out.AppendNumber(v <= 1 ? v : 2); break;
        case ValueForm::ColorA: AppendColor(out, v, ColorAEffects); break;
        case ValueForm::ColorB: AppendColor(out, v, ColorBEffects); break;
        case ValueForm::Bits: out.Push((v & line.mask) != 0 ? '1' : '0'); break;
        case ValueForm::TextLine: out.AppendNumber(v == 0 ? 0 : static_cast<uint16_t>(v + 1u)); break;
        case ValueForm::ChildEnv: {
            const std::string_view text = TextAt(image, line.position, ChildEnvLength);
            out.Append(text.empty() ? std::string_view("0") : text);
            break;
        }
    }
}

void FailedMessage(Console& con) {
    ShowMessage(con, 12, CreateFailed, HitAnyKey, 14);
    con.WaitForAnyKey();
}

// Every command starts with the bell, and works on an image that holds every current value.
void BellAndPack(Console& con, const ItemValues& values, SettingsImage& image) {
    con.WriteChar(Bell);
    PackImage(values, image);
}

template <uint16_t N>
void AppendQuoted(Console& con, Text<N>& out, std::string_view text) {
    out.Commit(con.QuoteArgument(text, out.End(), out.Free()));
}

// True when the file is to be written: it is new, or the user said yes to replacing it.
bool MayWrite(Console& con, std::string_view path) {
    // Only whether the file is there counts here; the write finds out what else is wrong with it.
    const FileHandle existing = con.AppendFile(path).file;
    if (existing == NoFile) return true;
    con.CloseFile(existing).Drop();
    ShowMessage(con, 1, FileExists, AnswerKeys, 3);
    for (;;) {
        const uint8_t key = Console::UpperCase(con.ReadKey());
        con.WriteChar(Bell);
        if (IsYes(key)) return true;
        if (IsNo(key)) return false;
    }
}

// True when the export may take the place of the file of this name: there is none, or a plain
// file this run may write.
bool MayReplace(Console& con, std::string_view path) {
    const OpenedFile existing = con.AppendFile(path);
    if (existing.file == NoFile) return existing.error.number == FileNotFoundError;
    return !con.CloseFile(existing.file).Failed();
}

}  // namespace

bool WriteConfigFile(Console& con, std::string_view path, const ConfigText& content) {
    const char separator = con.PathSeparator();
    uint16_t directory = DirectoryLength(path, separator, con.ShiftJisPaths());
    if (directory < path.size() && path[directory] == separator) ++directory;
    PathText temporary;
    OpenedFile made;
    char name[sizeof(TemporaryName)];
    for (size_t i = 0; i < sizeof(name); ++i) name[i] = TemporaryName[i];
    for (; name[TemporaryDigitAt] <= '9' && made.file == NoFile; ++name[TemporaryDigitAt]) {
        temporary.Clear();
        temporary.Append(path.substr(0, directory));
        temporary.Append(name);
        if (temporary.Overflowed()) return false;
        made = con.CreateNewFile(temporary.View());
        if (made.file == NoFile && made.error.number != FileExistsError) return false;
    }
    if (made.file == NoFile) return false;
    // Only whether each step worked counts: any failure is the one abnormal-end message.
    const FileCount written = con.WriteBlock(made.file, content.Bytes(), content.Size());
    bool ok = !written.error.Failed() && written.count == content.Size() &&
              !con.ReadsBack(made.file, content.Bytes(), content.Size()).Failed();
    ok = !con.CloseFile(made.file).Failed() && ok;
    ok = ok && MayReplace(con, path) && !con.ReplaceFile(temporary.View(), path).Failed();
    if (!ok) con.DeleteFile(temporary.View()).Drop();
    return ok;
}

namespace {

// After the companion: the target's image again, but only a whole one. A reload that fails keeps
// the values and the image from before [C], without a message: they are still a whole, consistent
// set that a save can write, and the screen shows which values they are.
void ReloadTarget(Console& con, std::string_view targetPath, SettingsImage& image, ItemValues& values,
                  TargetBytes& lastRead) {
    const FileHandle file = con.OpenFile(targetPath).file;
    if (file == NoFile) return;
    SettingsImage fresh{};
    uint32_t fileLength = 0;
    const bool measured = !con.GetFileLength(file, fileLength).Failed();
    const FileCount read = con.ReadBlock(file, fresh.data(), ImageSize);
    con.CloseFile(file).Drop();  // the bytes are in: a close that fails changes nothing here
    const bool readWell = measured && !read.error.Failed();
    const uint16_t count = read.count;
    if (readWell) {  // what the file now holds is what a failed save puts back
        lastRead.bytes = fresh;
        lastRead.length = count;
        lastRead.fileLength = fileLength;
    }
    if (!readWell || count != ImageSize) return;
    image = fresh;
    UnpackImage(image, values);
}

// Row 17's prompt, then the typed name after a separator; the default name when nothing is typed.
void AskForName(Console& con, PathText& path) {
    ShowMessage(con, 8, NamePrompt, "", 9);
    con.MoveCursor(NameColumn, MessageRow);
    CursorOn(con);
    char typed[ConfigNameLength];
    const uint8_t typedLength = con.ReadLine(typed, ConfigNameLength);
    CursorOff(con);

    path.Push(con.PathSeparator());
    if (typedLength == 0) {
        path.Append(DefaultConfigName);
    } else {
        path.Commit(con.ConsoleNameToPath(std::string_view(typed, typedLength), path.End(), path.Free()));
    }
}

using CommandTail = Text<2 * PathCapacity + 512>;

// "/c", the child's command and its paths, each quoted for the interpreter.
void BuildCommandTail(Console& con, Tool tool, std::string_view directory, std::string_view config, CommandTail& tail) {
    tail.Append("/c ");
    if (tool == Tool::Companion) {
        tail.Append("vovazu2 ");
        AppendQuoted(con, tail, directory);
        tail.Append(" -");
        AppendQuoted(con, tail, config);
    } else {
        tail.Append(con.EditorCommand());
        tail.Push(' ');
        AppendQuoted(con, tail, config);
    }
}

}  // namespace

uint16_t DirectoryLength(std::string_view path, char separator, bool shiftJis) {
    if (!path.empty() && path.back() == separator) return static_cast<uint16_t>(path.size());
    size_t last = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (shiftJis && IsSjisLead(static_cast<uint8_t>(path[i]))) {
            ++i;
            continue;
        }
        if (path[i] == separator) last = i;
    }
    return static_cast<uint16_t>(last);
}

bool DeriveTargetDirectory(Console& con, std::string_view targetPath, PathText& directory) {
    directory.Clear();
    const uint16_t length = con.ExpandPath(targetPath, directory.End(), directory.Free());
    if (length == 0) return false;
    directory.Commit(length);
    directory.Resize(DirectoryLength(directory.View(), con.PathSeparator(), con.ShiftJisPaths()));
    return true;
}

std::string_view SlotText(const SettingsImage& image, uint16_t position) {
    return TextAt(image, position, SlotTextLength);
}

void WriteSlotBlock(ConfigText& out, const SettingsImage& image, uint16_t first, char digit) {
    for (uint8_t i = 1; i <= SlotsPerBlock; ++i) {
        out.Push(digit);
        out.Push(static_cast<char>(64 + i));
        out.Append("\t=");
        out.Append(SlotText(image, static_cast<uint16_t>(first + SlotSize * (i - 1))));
        EndLine(out);
    }
}

void BuildConfig(const SettingsImage& image, ConfigText& out) {
    WriteSlotBlock(out, image, FirstSlotBlock, '1');
    out.Append(";\r\n");
    WriteSlotBlock(out, image, SecondSlotBlock, '2');
    out.Append(";\r\n");
    for (const KeywordLine& line : KeywordLines) {
        out.Append(line.keyword);
        out.Append("= ");
        AppendValue(out, image, line);
        EndLine(out);
        if (line.separatorAfter) out.Append(";\r\n");
    }
}

void ExportConfig(Console& con, std::string_view targetPath, const ItemValues& values, SettingsImage& image) {
    con.SetColor(White);
    con.SetReverse(false);
    BellAndPack(con, values, image);
    PathText path;
    const bool haveDirectory = DeriveTargetDirectory(con, targetPath, path);
    const uint16_t directoryLength = path.Size();

    AskForName(con, path);
    if (!haveDirectory || path.Overflowed()) {
        FailedMessage(con);
    } else if (con.SameFile(path.View(), targetPath)) {  // only the save writes the target
        ShowMessage(con, 11, TargetNamed, HitAnyKey, 12);
        con.WaitForAnyKey();
    } else if (MayWrite(con, path.View())) {
        switch (WriteExport(con, path.View(), path.View().substr(0, directoryLength), image)) {
            case ExportResult::Written: break;
            case ExportResult::NoSpace:
                ShowMessage(con, 5, NoSpace, HitAnyKey, 6);
                con.WaitForAnyKey();
                break;
            case ExportResult::Failed: FailedMessage(con); break;
        }
    }
}

void LaunchTool(Console& con, Tool tool, std::string_view targetPath, SettingsImage& image, ItemValues& values,
                TargetBytes& lastRead) {
    BellAndPack(con, values, image);
    bool refused = false, runsNothing = false;
    {  // the paths and the tail are done with before the reload needs its image: one stack slot for both
        PathText directory;
        const bool haveDirectory = DeriveTargetDirectory(con, targetPath, directory);
        PathText config;
        config.Append(directory.View());
        config.Push(con.PathSeparator());
        config.Append(DefaultConfigName);

        CommandTail tail;
        BuildCommandTail(con, tool, directory.View(), config.View(), tail);

        con.SetColor(White);
        con.SetReverse(false);
        con.ClearScreen();
        CursorOn(con);
        if (haveDirectory && !config.Overflowed() && !tail.Overflowed()) {
            con.ReleaseVectors();
            const std::string_view interpreter = con.GetEnv("comspec");
            const ProgramRun ran = con.RunProgram(interpreter, tail.View());
            refused = ran != ProgramRun::Ran;
            runsNothing = ran == ProgramRun::NotRun;
            con.RetakeVectors();
        }
    }
    if (tool == Tool::Companion || refused) {  // one pause, for the companion's report or the console's
        con.EndLine();
        con.Write(CompanionPause);
        con.WaitForAnyKey();
    }
    // Where the console runs nothing, nothing can have changed the file: the edits stay.
    if (tool == Tool::Companion && !runsNothing) ReloadTarget(con, targetPath, image, values, lastRead);
}

}  // namespace hueza
