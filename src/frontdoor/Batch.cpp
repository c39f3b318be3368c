#include "frontdoor/Batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "export/ConfigFormat.h"
#include "export/ConfigReader.h"
#include "export/Export.h"
#include "flow/Save.h"
#include "frontdoor/ImageTarget.h"
#include "platform/pc98/CodePage.h"
#include "platform/pc98/HostConsole.h"

namespace hueza {

namespace {

constexpr std::string_view Arrow = " \xE2\x86\x92 ";  // →

// The console the save and the export stand on: a machine nobody looks at, and no keyboard.
class NoKeys final : public KeySource {
public:
    void WaitForKeys(Machine&) override { throw std::logic_error("a batch mode asked for a key"); }
};

struct HeadlessPc98 {
    explicit HeadlessPc98(HostDos& hostDos)
        : dos(hostDos), con(machine, dos, keys, {}, [](const std::string&) { return std::nullopt; }) {}
    Machine machine;
    HostDos& dos;
    NoKeys keys;
    HostConsole con;
};

bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Shift-JIS bytes for a UTF-8 terminal or file. Control bytes are written as \xNN, so a text taken
// from a file can never become a terminal's escape sequence; in a quoted text " and \ are escaped too.
std::string Show(std::string_view sjis, bool quoted = false) {
    std::string out;
    if (quoted) out += '"';
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        if (b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", b);
            out += escaped;
        } else if (b < 0x80) {  // ASCII as it is: a backslash stays one
            if (quoted && (b == '"' || b == '\\')) out += '\\';
            out += static_cast<char>(b);
        } else if (!IsSjisLead(b)) {
            out += SjisToUtf8(sjis.substr(i, 1));
        } else if (i + 1 < sjis.size() && IsSjisTrail(static_cast<uint8_t>(sjis[i + 1]))) {
            out += SjisToUtf8(sjis.substr(i++, 2));
        } else {  // a lead byte without its trail byte is shown as a byte, and never takes what follows
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", b);
            out += escaped;
        }
    }
    if (quoted) out += '"';
    return out;
}

std::string_view Label(uint8_t item) {
    std::string_view label = Items[item].label;
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    return label;
}

// An item's key in --print --json: QK.CFG's own keyword for it, as stable as the file format,
// where the screen's label is not (it spells "Serach Mode").
constexpr std::string_view JsonKey(uint8_t item) {
    for (const KeywordLine& line : KeywordLines)
        if (line.item == item) return line.keyword.substr(0, line.keyword.find_first_of("\t "));
    return {};
}

// So every item has its keyword, once: no item needs a name of HUEZA's own.
constexpr bool EveryItemKeyedOnce() {
    for (uint8_t item = 0; item < ItemCount; ++item) {
        uint8_t lines = 0;
        for (const KeywordLine& line : KeywordLines) lines = static_cast<uint8_t>(lines + (line.item == item ? 1 : 0));
        if (lines != 1) return false;
    }
    return true;
}
static_assert(EveryItemKeyedOnce());

// Target colour numbers in the PC-98 order, and the effect bits a colour value adds.
constexpr const char* ColorNames[8] = {"black", "blue", "red", "magenta", "green", "cyan", "yellow", "white"};
constexpr std::pair<uint8_t, const char*> Effects[] = {
    {8, "reverse"}, {16, "blink"}, {32, "underline"}, {64, "no ruled lines"}, {128, "bit 7"}};

std::string ColorWords(uint8_t value) {
    std::string words = ColorNames[value & 7];
    for (const auto& [bit, word] : Effects) {
        if ((value & bit) != 0) words += std::string(", ") + word;
    }
    return words;
}

struct Target {
    std::string path;
    TargetBytes read;
    ItemValues values{};
    ImageTarget* inImage = nullptr;
};

// Read as the program reads them, but only to be read unless they are to be written.
bool ReadTargets(const std::string& directory, const std::vector<std::string>& paths, std::vector<Target>& targets,
                 std::ostream& err, std::deque<ImageTarget>* images, TargetAccess access = TargetAccess::Read) {
    bool all = true;
    for (const std::string& path : paths) {
        ImageTarget* inImage = nullptr;
        for (size_t i = 0; images != nullptr && i < images->size(); ++i)
            if ((*images)[i].argument == path) inImage = &(*images)[i];
        const TargetRead file = inImage != nullptr ? inImage->Read(access) : ReadTargetFile(path, directory, access);
        if (file.Refused()) {
            err << file.refusal;
            all = false;
        }
        Target& target = targets.emplace_back(Target{path, file.read, {}, inImage});
        UnpackImage(target.read.bytes, target.values);
    }
    return all;
}

// The target read for a mode whose other operand may be the program file instead: when FILE is
// refused and that one is the program file, the operands were given the wrong way round, and the
// line says so in place of FILE's refusal.
bool ReadTargetOrSwapped(const std::string& directory, const std::string& file, const std::string& other,
                         std::string_view order, std::vector<Target>& targets, std::ostream& err,
                         std::deque<ImageTarget>* images, TargetAccess access = TargetAccess::Read) {
    std::ostringstream refusal;
    if (ReadTargets(directory, {file}, targets, refusal, images, access)) return true;
    if (other != "-" && !other.empty() && !ReadTargetFile(other, directory, TargetAccess::Read).Refused()) {
        err << "hueza: " << ShownName(other) << " is the program file and " << ShownName(file)
            << " is not: the operands are the wrong way round (" << order << ")\n";
    } else {
        err << refusal.str();
    }
    return false;
}

int Print(const Target& target, bool json, std::ostream& out) {
    if (json) out << "{\n";
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const uint8_t value = target.values[item];
        if (json) {
            out << "  \"" << JsonKey(item) << "\": " << int(value) << (item < Item::Last ? ",\n" : "\n");
            continue;
        }
        const std::string number = std::to_string(value);
        out << Show(Items[item].label) << std::string(4 - number.size(), ' ') << number;
        if (Items[item].isColorItem) out << "  " << ColorWords(value);
        out << '\n';
    }
    if (json) out << "}\n";
    return 0;
}

// The items whose values differ, then the texts: "name: old → new".
bool ListChanges(const Target& from, const SettingsImage& image, const ItemValues& values, std::ostream& out) {
    bool any = false;
    for (uint8_t item = 0; item < ItemCount; ++item) {
        if (from.values[item] == values[item]) continue;
        out << Show(Label(item)) << ": " << int(from.values[item]) << Arrow << int(values[item]) << '\n';
        any = true;
    }
    const auto text = [&](const std::string& name, uint16_t position, uint8_t longest) {
        const auto at = [&](const SettingsImage& i) {
            const char* start = reinterpret_cast<const char*>(&i[position - 1u]);
            return std::string_view(start, ::strnlen(start, longest));
        };
        if (at(from.read.bytes) == at(image)) return;
        out << name << ": " << Show(at(from.read.bytes), true) << Arrow << Show(at(image), true) << '\n';
        any = true;
    };
    for (char digit : {'1', '2'}) {
        for (uint8_t slot = 0; slot < SlotsPerBlock; ++slot) {
            text(std::string{digit, static_cast<char>('A' + slot)}, SlotPosition(digit, slot), SlotTextLength);
        }
    }
    for (const KeywordLine& line : KeywordLines) {
        const std::string name(line.keyword.substr(0, line.keyword.find_first_of("\t ")));
        if (line.form == ValueForm::Slot) text(name, line.position, SlotTextLength);
        if (line.form == ValueForm::ChildEnv) text(name, line.position, ChildEnvLength);
    }
    return any;
}

// The bits of the item bytes that the save writes on its own, such as bit 7 of the frame's byte or
// a bit no item holds: "byte 426, bit 3: 1 → 0 (as every save writes it)".
void ListOwnBits(const Target& from, const SettingsImage& image, const ItemValues& values, std::ostream& out) {
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const uint16_t position = Items[item].position;
        bool first = true;
        uint8_t changed = 0;  // the bits of the byte that changed items hold
        for (uint8_t other = 0; other < ItemCount; ++other) {
            if (Items[other].position != position) continue;
            first = first && other >= item;
            if (from.values[other] != values[other]) changed = static_cast<uint8_t>(changed | Items[other].mask);
        }
        if (!first) continue;  // a shared byte once
        const uint8_t own =
            static_cast<uint8_t>((ImageByte(from.read.bytes, position) ^ ImageByte(image, position)) & ~changed);
        for (uint8_t bit = 0; bit < 8; ++bit) {
            if ((own >> bit & 1) == 0) continue;
            out << "byte " << position << ", bit " << int(bit) << ": "
                << (ImageByte(from.read.bytes, position) >> bit & 1) << Arrow << (ImageByte(image, position) >> bit & 1)
                << " (as every save writes it)\n";
        }
    }
}

// Why the export could not write the file, as far as the file itself tells.
std::string WriteFailure(const HostDos& dos, const std::string& path, std::string_view directory) {
    struct stat st {};
    bool taken = true;  // every temporary name
    for (char digit = '0'; digit <= '9' && taken; ++digit) {
        const std::string name = std::string(directory) + "/HUEZA$" + digit + ".TMP";
        taken = ::lstat(name.c_str(), &st) == 0;
    }
    if (taken) return "HUEZA$0.TMP to HUEZA$9.TMP are all taken in its directory; nothing was written";
    const bool exists = ::lstat(dos.Resolve(path).c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
        return "a symbolic link, which the export never writes through; it is left as it is";
    if (exists && !S_ISREG(st.st_mode)) return "not a plain file; it is left as it is";
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "read-only; it is left as it is";
    // The system's reason: a read-only file system, no permission, a full disk. A taken temporary
    // name is no reason: the next one was tried.
    const int reason = dos.LastHostError();
    if (reason == 0 || reason == EEXIST)
        return exists ? "the write failed; an existing file is left as it was"
                      : "the write failed; nothing is left of it";
    return "cannot be written: " + std::string(std::strerror(reason)) +
           (exists ? "; an existing file is left as it was" : "; nothing was written");
}

// --export IMAGE: QK.CFG into the target's directory inside the image, by [F]'s rules and code.
int ExportIntoImage(const CommandLine& request, const Target& target, BatchStreams streams) {
    ImageTarget& in = *target.inImage;
    const std::string out = (in.directory == "/" ? "" : in.directory) + "/" + std::string(DefaultConfigName);
    // Named as the target is, in the host's spelling: its directory's last '/' is the path's own.
    const std::string shown = ShownName(in.shown.substr(0, in.shown.rfind('/')) + "/" + std::string(DefaultConfigName));
    if (!in.file->ReadOnly().empty()) {
        streams.err << "hueza: " << shown << ": the image is read-only (" << in.file->ReadOnly()
                    << "); nothing was written\n";
        return 1;
    }
    HeadlessPc98 pc98(*in.dos);
    uint8_t attributes = 0;
    const bool exists = !in.files->Attributes(out, attributes).Failed();
    if (exists && (attributes & DirectoryAttribute) != 0) {
        streams.err << "hueza: " << shown << ": is a directory; nothing was written\n";
        return 1;
    }
    if (exists && !request.force) {
        streams.err << "hueza: " << shown << ": exists; --force replaces it\n";
        return 1;
    }
    switch (WriteExport(pc98.con, out, in.directory, target.read.bytes)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << "hueza: " << shown << ": not enough free space in the image (the export needs "
                        << ConfigSpaceNeeded << " bytes); nothing was written\n";
            return 1;
        case ExportResult::Failed: break;
    }
    if (!in.file->Problem().empty()) {
        streams.err << in.file->Problem();
        return 1;
    }
    const std::string why = exists && (attributes & ReadOnlyAttribute) != 0 ? "read-only; it is left as it is"
                            : in.files->Problem().empty() ? "the write failed; an existing file is left as it was"
                                                          : ShownName(in.files->Problem()) + "; nothing was written";
    streams.err << "hueza: " << shown << ": " << why << "\n";
    return 1;
}

// Where --export writes: OUT as given, or QK.CFG beside the target as [F] takes an empty name.
struct ExportPlace {
    std::string out;
    PathText directory;
    bool found = false;  // the directory's path could be worked out
};

ExportPlace PlaceExport(const CommandLine& request, HeadlessPc98& pc98, const std::string& targetPath) {
    ExportPlace place;
    if (request.files.size() > 1) {
        place.out = request.files[1];
        PathText full;
        full.Commit(pc98.con.ExpandPath(place.out, full.End(), full.Free()));
        place.directory.Append(full.View().substr(0, DirectoryLength(full.View(), '/', false)));
        place.found = !full.Empty() && !full.Overflowed();
    } else {
        place.found = DeriveTargetDirectory(pc98.con, targetPath, place.directory) && !place.directory.Overflowed();
        place.out = std::string(place.directory.View()) + "/" + std::string(DefaultConfigName);
    }
    return place;
}

// The output is the target, or the image that holds it: --force would put QK.CFG over the file
// manager or over a whole disk. Empty when it is neither.
std::string OverTheTarget(const std::string& out, const Target& target, const HostDos& dos) {
    struct stat st {
    }, held{};
    const std::string head = ShownName(out) + ": ";
    const std::string resolved = dos.Resolve(out);
    if (::stat(resolved.c_str(), &st) != 0) return {};
    if (target.inImage != nullptr && target.inImage->file->IsFile(resolved))
        return head + "is the disk image that holds the target; nothing was written";
    if (target.inImage == nullptr && ::stat(dos.Resolve(target.path).c_str(), &held) == 0 && st.st_dev == held.st_dev &&
        st.st_ino == held.st_ino)
        return head + "is the target itself; nothing was written";
    return {};
}

// Why the export is not written where it would go; empty when it may be. where is its directory.
std::string PlaceRefusal(const ExportPlace& place, const std::string& where, bool force, const HostDos& dos) {
    struct stat st {};
    if (!place.found || ::stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const std::string broken = BrokenPath(place.out, dos.CurrentDirectory());
        return (broken.empty() ? ShownName(place.out) + ": no such directory" : broken) + "; nothing was written";
    }
    const std::string head = ShownName(place.out) + ": ";
    const std::string out = dos.Resolve(place.out);
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))  // --force does not help
        return head + "is a directory; nothing was written";
    if (!force && ::lstat(out.c_str(), &st) == 0) return head + "exists; --force replaces it";
    return {};
}

int Export(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, std::deque<ImageTarget>* images) {
    std::vector<Target> targets;
    const std::string out = request.files.size() > 1 ? request.files[1] : "";
    if (!ReadTargetOrSwapped(pc98.dos.CurrentDirectory(), request.files[0], out, "--export FILE [OUT]", targets,
                             streams.err, images))
        return 1;
    Target& target = targets[0];
    PackImage(target.values, target.read.bytes);  // as [F] does
    if (request.files.size() > 1 && request.files[1] == "-") {
        ConfigText content;
        BuildConfig(target.read.bytes, content);
        streams.out.write(reinterpret_cast<const char*>(content.Bytes()), content.Size());
        return 0;  // a failed write is reported with the flush of standard output
    }
    if (target.inImage != nullptr && request.files.size() == 1) return ExportIntoImage(request, target, streams);
    if (request.files.size() > 1 && request.files[1].empty()) {
        streams.err << "hueza: \"\": the name is empty; nothing was written\n";
        return 1;
    }
    const ExportPlace place = PlaceExport(request, pc98, target.path);
    const std::string where = place.directory.Empty() ? std::string("/") : std::string(place.directory.View());
    if (const std::string over = OverTheTarget(place.out, target, pc98.dos); !over.empty()) {
        streams.err << "hueza: " << over << '\n';
        return UsageError;
    }
    if (const std::string refusal = PlaceRefusal(place, where, request.force, pc98.dos); !refusal.empty()) {
        streams.err << "hueza: " << refusal << '\n';
        return 1;
    }
    const std::string head = "hueza: " + ShownName(place.out) + ": ";
    pc98.dos.ForgetHostError();
    switch (WriteExport(pc98.con, place.out, place.directory.View(), target.read.bytes)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << head << "not enough free space (the export needs " << ConfigSpaceNeeded
                        << " bytes); nothing was written\n";
            return 1;
        case ExportResult::Failed: break;
    }
    streams.err << head
                << WriteFailure(pc98.dos, place.out, where == "/" ? std::string_view() : std::string_view(where))
                << '\n';
    return 1;
}

// Problems and notes as "hueza: CFG:LINE: text"; past a handful of notes only their count, at the end.
class StreamReport final : public ConfigReport {
public:
    StreamReport(std::ostream& err, std::string name) : err_(err), name_(std::move(name)) {}
    // The count of the notes not shown.
    void Finish() {
        if (notes_ > ShownNotes) err_ << "hueza: " << name_ << ": note: " << notes_ - ShownNotes << " more notes\n";
    }
    void Problem(uint16_t line, std::string_view text) override { Say(line, "", text); }
    void Note(uint16_t line, std::string_view text) override {
        if (++notes_ <= ShownNotes) Say(line, "note: ", text);
    }

private:
    static constexpr unsigned ShownNotes = 5;
    void Say(uint16_t line, const char* kind, std::string_view text) {
        err_ << "hueza: " << name_;
        if (line != 0) err_ << ':' << line;
        err_ << ": " << kind << Show(text) << '\n';
    }
    std::ostream& err_;
    std::string name_;
    unsigned notes_ = 0;
};

// At most one byte past the bound, so that /dev/zero or a FIFO without end is refused, not read.
void ReadBounded(std::istream& in, std::string& content) {
    content.resize(ConfigLargest + 1);
    in.read(content.data(), ConfigLargest + 1);
    content.resize(static_cast<size_t>(in.gcount()));
}

// The CFG that --apply reads, from a file, a pipe (as bash's <(...) gives) or standard input; false
// after the line that says why it cannot be read.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): left for the front door's reshaping.
bool ReadConfigText(const std::string& config, const HostDos& dos, BatchStreams streams, const std::string& left,
                    std::string& content) {
    if (config == "-") {
        if (streams.inputClosed) {
            streams.err << "hueza: standard input: is closed; " << left;
            return false;
        }
        ReadBounded(streams.in, content);
    } else {
        if (config.empty()) {
            streams.err << "hueza: \"\": the name is empty\n";
            return false;
        }
        const std::string path = dos.Resolve(config);
        struct stat st {};
        std::ifstream file;
        errno = 0;
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) file.open(path, std::ios::binary);
        const int unopened = errno;
        if (file) ReadBounded(file, content);
        if (!file.is_open() || file.bad()) {
            const int reason = file.is_open() ? errno : unopened;
            const std::string broken =
                reason == ENOENT || reason == ENOTDIR ? BrokenPath(config, dos.CurrentDirectory()) : "";
            streams.err << "hueza: "
                        << (!broken.empty()       ? broken
                            : S_ISDIR(st.st_mode) ? ShownName(config) + ": cannot be read: is a directory"
                            : reason != 0         ? ShownName(config) + ": cannot be read: " + std::strerror(reason)
                                                  : ShownName(config) + ": cannot be read")
                        << '\n';
            return false;
        }
    }
    if (content.size() > ConfigLargest) {
        streams.err << "hueza: " << (config == "-" ? "standard input" : ShownName(config))
                    << ": longer than 64 KB, which no QK.CFG is; " << left;
        return false;
    }
    return true;
}

// The save's end as --apply reports it; the exit status.
int ReportSave(const SaveResult& saved, const std::string& path, std::ostream& err) {
    if (saved.end == SaveEnd::Written) return 0;
    err << "hueza: " << ShownName(path) << ": ";
    if (saved.end == SaveEnd::NotOpened) {
        err << "cannot be opened for writing; nothing was written\n";
        return 1;
    }
    if (saved.end == SaveEnd::NotTheTarget) {
        err << "is no longer the file that was read (its length or version changed); it is left alone\n";
        return 1;
    }
    if (saved.end == SaveEnd::NotClosed) {
        err << "the new bytes were written and read back, but the close failed (DOS error " << saved.error
            << "); they were not put back, and the disk may not hold them all\n";
    } else if (saved.error == SharingViolationError) {
        err << "in use by another HUEZA saving it; nothing was written\n";
    } else {
        err << "the save failed (DOS error " << saved.error << "); its old bytes were put back\n";
    }
    return std::min<int>(saved.error, 255);  // as DOS hands a status on
}

int Apply(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, std::deque<ImageTarget>* images) {
    const std::string& config = request.files[0];
    std::string content;
    if (!ReadConfigText(config, pc98.dos, streams, ShownName(request.files[1]) + " is left as it was\n", content))
        return 1;
    std::vector<Target> targets;
    if (!ReadTargetOrSwapped(pc98.dos.CurrentDirectory(), request.files[1], config, "--apply CFG FILE", targets,
                             streams.err, images, request.dryRun ? TargetAccess::Read : TargetAccess::ReadWrite))
        return 1;
    const Target& target = targets[0];

    SettingsImage image = target.read.bytes;
    ItemValues values = target.values;
    StreamReport report(streams.err, config == "-" ? "standard input" : ShownName(config));
    const bool read = ReadConfig(content, image, values, report);
    report.Finish();
    if (!read) {
        streams.err << "hueza: " << ShownName(target.path) << ": left as it was\n";
        return 1;
    }
    std::ostringstream changes;
    if (!ListChanges(target, image, values, changes)) return 0;  // nothing to save, so nothing written
    if (request.dryRun) {
        streams.out << changes.str();
        ListOwnBits(target, image, values, streams.out);
        return 0;
    }
    // The editor's own save: the stamp kept, the old bytes put back after a failed write.
    PackImage(values, image);
    if (target.inImage != nullptr) {
        // The stand-in DOS whose files are the image's volume, the target by its path inside it.
        HeadlessPc98 inImage(*target.inImage->dos);
        const SaveResult saved = SaveImage(inImage.con, target.inImage->path, image, target.read);
        if (saved.end != SaveEnd::Written && !target.inImage->Problem().empty()) {
            streams.err << target.inImage->Problem();
            const bool refusedWhole = saved.error == 0 || target.inImage->files->ProblemKind() == FileFailure::Broken;
            return refusedWhole ? 1 : std::min<int>(saved.error, 255);
        }
        return ReportSave(saved, target.path, streams.err);
    }
    return ReportSave(SaveImage(pc98.con, target.path, image, target.read), target.path, streams.err);
}

int Diff(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, std::deque<ImageTarget>* images) {
    std::vector<Target> targets;
    if (!ReadTargets(pc98.dos.CurrentDirectory(), request.files, targets, streams.err, images)) return DiffTrouble;
    return ListChanges(targets[0], targets[1].read.bytes, targets[1].values, streams.out) ? Different : 0;
}

}  // namespace

int RunBatch(const CommandLine& line, HostDos& dos, BatchStreams streams, std::deque<ImageTarget>* images) {
    HeadlessPc98 pc98(dos);
    switch (line.mode) {
        case Mode::Print: {
            std::vector<Target> targets;
            if (!ReadTargets(dos.CurrentDirectory(), line.files, targets, streams.err, images)) return 1;
            return Print(targets[0], line.json, streams.out);
        }
        case Mode::Export: return Export(line, pc98, streams, images);
        case Mode::Apply: return Apply(line, pc98, streams, images);
        case Mode::Diff: return Diff(line, pc98, streams, images);
        default: return 1;
    }
}

}  // namespace hueza
