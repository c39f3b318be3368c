/*
 * Prints, exports, changes or compares the settings of target files without a screen or keyboard.
 * BatchArguments turns the arguments into a request, and RunBatch builds one Headless machine and
 * hands both to the function for the mode. Each mode loads its files through ReadTargets, which
 * checks them and unpacks the item values, so later steps work on accepted targets. Results go to
 * the out stream and complaints to err, and the mode's return value is the exit status. Apply
 * changes copies in memory and writes the target once the whole configuration has been accepted.
 */
#include "batch/Batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "export/ConfigFormat.h"
#include "export/ConfigReader.h"
#include "export/Export.h"
#include "flow/Program.h"
#include "platform/host/Glyphs.h"
#include "platform/host/HostConsole.h"

namespace hueza {

namespace {

constexpr std::string_view Arrow = " \xE2\x86\x92 ";  // →

// The console the save and the export stand on: a machine nobody looks at, and no keyboard.
class NoKeys final : public KeySource {
public:
    // Throws instead of returning, since no key can arrive here and a caller waiting for one would
    // not get on.
    void WaitForKeys(Machine&) override { throw std::logic_error("a batch mode asked for a key"); }
};

// The order of the members matters: con is constructed from machine, dos and keys, and members are
// constructed in the order they are declared, so con has to stay last.
struct Headless {
    explicit Headless(const std::string& currentDirectory)
        : dos(currentDirectory), con(machine, dos, keys, {}, [](const std::string&) { return std::nullopt; }) {}
    Machine machine;
    HostDos dos;
    NoKeys keys;
    HostConsole con;
};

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
        } else {
            // A lead byte is taken together with its trail byte, because a trail byte can have an
            // ASCII value: in 0x95 0x5C the second byte would otherwise be handled as a backslash.
            // A lead byte at the very end has no partner and is converted alone.
            const size_t length = IsSjisLead(b) && i + 1 < sjis.size() ? 2 : 1;
            out += SjisToUtf8(sjis.substr(i, length));
            i += length - 1;
        }
    }
    if (quoted) out += '"';
    return out;
}

// The label without its padding, for JSON names and change lists; the plain listing prints the
// padded label to keep its columns. The result is a view into the Items table, not a copy.
std::string_view Label(uint8_t item) {
    std::string_view label = Items[item].label;
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    return label;
}

// Target colour numbers in the PC-98 order, and the effect bits a colour value adds.
constexpr const char* ColorNames[8] = {"black", "blue", "red", "magenta", "green", "cyan", "yellow", "white"};
constexpr std::pair<uint8_t, const char*> Effects[] = {
    {8, "reverse"}, {16, "blink"}, {32, "underline"}, {64, "no ruled lines"}, {128, "bit 7"}};

// The low three bits choose the colour and each higher bit adds a word, in the order of Effects.
// For 81 = 64 + 16 + 1 the result is "blue, blink, no ruled lines".
std::string ColorWords(uint8_t value) {
    std::string words = ColorNames[value & 7];
    for (const auto& [bit, word] : Effects) {
        if ((value & bit) != 0) words += std::string(", ") + word;
    }
    return words;
}

// One file as read: path is the name as the user gave it, image the raw bytes, length how many of
// them were read. values is unpacked from image just when the file is accepted, and stays at zero
// otherwise.
struct Target {
    std::string path;
    SettingsImage image{};
    uint16_t length = 0;
    ItemValues values{};
};

// The first 3500 bytes, only read; the reason in words when the file is not a target.
std::string ReadTarget(const HostDos& dos, const std::string& path, Target& target) {
    target.path = path;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the file type
    // is checked afterwards on the open descriptor.
    const int fd = ::open(dos.Resolve(path).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return "no such file (give the path of the file manager's program file)";
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    struct stat st {};
    std::string reason;
    if (::fstat(fd, &st) != 0) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        reason = "a directory, not the file manager's program file";
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a plain file";
    } else {
        size_t done = 0;
        // Reads can come up short or be interrupted, so the loop goes on until the image is full.
        // A result of 0 is the end of the file and leaves reason empty, so the length check below
        // words that case.
        while (done < ImageSize) {
            const ssize_t n = ::read(fd, target.image.data() + done, ImageSize - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) reason = std::string("cannot be read: ") + std::strerror(errno);
                break;
            }
            done += static_cast<size_t>(n);
        }
        // done is at most ImageSize, so it fits in 16 bits.
        target.length = static_cast<uint16_t>(done);
        const std::string_view signature(reinterpret_cast<const char*>(&ImageByte(target.image, SignaturePosition)),
                                         TargetSignature.size());
        // A read error already has its reason, and a partly filled image must not replace it with
        // a complaint about length or signature.
        if (!reason.empty()) {
        } else if (done < ImageSize) {
            reason = "shorter than 3500 bytes, so not QK98.COM 2.42";
        } else if (signature != TargetSignature) {
            reason = "not QK98.COM 2.42 (its bytes 3 to 16 are not \"QK98.COM 2.42 \")";
        }
    }
    ::close(fd);
    if (reason.empty()) UnpackImage(target.image, target.values);
    return reason;
}

// Goes on after a bad file, so that --diff names both when neither can be used. targets gets one
// entry per path in the same order, rejected files included, so callers index it just after a true
// result.
bool ReadTargets(const HostDos& dos, const std::vector<std::string>& paths, std::vector<Target>& targets,
                 std::ostream& err) {
    bool all = true;
    for (const std::string& path : paths) {
        targets.emplace_back();
        if (const std::string reason = ReadTarget(dos, path, targets.back()); !reason.empty()) {
            err << "hueza: " << Show(path) << ": " << reason << '\n';
            all = false;
        }
    }
    return all;
}

int Print(const Target& target, bool json, std::ostream& out) {
    if (json) out << "{\n";
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const uint8_t value = target.values[item];
        if (json) {
            // JSON allows no comma after the last member, so the item numbered Item::Last ends
            // with a bare line break.
            out << "  " << Show(Label(item), true) << ": " << int(value) << (item < Item::Last ? ",\n" : "\n");
            continue;
        }
        const std::string number = std::to_string(value);
        // Right-aligns the number in four columns: 7 gets three spaces and 255 one. A value has at
        // most three digits, so the count of spaces cannot go below one.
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
    // Compares one text field in both images up to its first NUL, or up to longest when it fills
    // the field. Bytes behind the NUL are ignored, so leftovers there do not count as a change.
    const auto text = [&](const std::string& name, uint16_t position, uint8_t longest) {
        const auto at = [&](const SettingsImage& i) {
            // Positions count from 1, the array from 0.
            const char* start = reinterpret_cast<const char*>(&i[position - 1u]);
            return std::string_view(start, ::strnlen(start, longest));
        };
        if (at(from.image) == at(image)) return;
        out << name << ": " << Show(at(from.image), true) << Arrow << Show(at(image), true) << '\n';
        any = true;
    };
    for (char digit : {'1', '2'}) {
        for (uint8_t slot = 0; slot < SlotsPerBlock; ++slot) {
            // The name is the block's digit and a letter for the slot: slot 0 of block '1' is
            // "1A", slot 2 of block '2' is "2C".
            text(std::string{digit, static_cast<char>('A' + slot)}, SlotPosition(digit, slot), SlotTextLength);
        }
    }
    for (const KeywordLine& line : KeywordLines) {
        // The keyword ends at the first tab or space; without one the whole text is the name.
        const std::string name(line.keyword.substr(0, line.keyword.find_first_of("\t ")));
        if (line.form == ValueForm::Slot) text(name, line.position, SlotTextLength);
        if (line.form == ValueForm::ChildEnv) text(name, line.position, ChildEnvLength);
    }
    return any;
}

// Why the export could not write the file, as far as the file itself tells.
std::string WriteFailure(const HostDos& dos, const std::string& path) {
    // Looks at the path after the failed export, so it describes what is there now. lstat reports
    // a link itself and not the file it leads to, and the link test comes before the plain-file
    // test, which would otherwise catch links with a vaguer message.
    struct stat st {};
    if (::lstat(dos.Resolve(path).c_str(), &st) != 0) return "cannot be created here; nothing was written";
    if (S_ISLNK(st.st_mode)) return "a symbolic link, which the export never writes through; it is left as it is";
    if (!S_ISREG(st.st_mode)) return "not a plain file; it is left as it is";
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "read-only; it is left as it is";
    return "the write failed; an existing file is left as it was";
}

int Export(const BatchRequest& request, Headless& machine, BatchStreams streams) {
    std::vector<Target> targets;
    // Just the first operand is a target; the second, if given, is where the export goes.
    if (!ReadTargets(machine.dos, {request.files[0]}, targets, streams.err)) return 1;
    Target& target = targets[0];
    PackImage(target.values, target.image);  // as [F] does
    const bool toStdout = request.files.size() > 1 && request.files[1] == "-";
    if (toStdout) {
        ConfigText content;
        BuildConfig(target.image, content);
        streams.out.write(reinterpret_cast<const char*>(content.Bytes()), content.Size());
        // Flushed before the stream is tested, so that a failure to deliver buffered bytes still
        // turns into exit status 1.
        streams.out.flush();
        return streams.out ? 0 : 1;
    }
    // OUT, or QK.CFG beside the target as [F] takes an empty name.
    PathText directory;
    std::string out;
    if (request.files.size() > 1) {
        PathText full;
        // OUT is expanded to a full path to find its directory, while out keeps the name as given
        // for opening and for messages.
        full.Commit(machine.con.ExpandPath(request.files[1], full.End(), full.Free()));
        directory.Append(full.View().substr(0, DirectoryLength(full.View(), '/', false)));
        out = request.files[1];
    } else if (DeriveTargetDirectory(machine.con, target.path, directory) && !directory.Overflowed()) {
        out = std::string(directory.View()) + "/" + std::string(DefaultConfigName);
    }
    struct stat st {};
    // out is still empty when the target's directory could not be derived or did not fit in
    // PathText.
    if (out.empty()) {
        streams.err << "hueza: " << Show(target.path) << ": its directory cannot be found\n";
        return 1;
    }
    // lstat counts a symbolic link as existing even when it leads nowhere, so that too needs
    // --force.
    if (!request.force && ::lstat(machine.dos.Resolve(out).c_str(), &st) == 0) {
        streams.err << "hueza: " << Show(out) << ": exists; --force replaces it\n";
        return 1;
    }
    switch (WriteExport(machine.con, out, directory.View(), target.image)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << "hueza: " << Show(out) << ": not enough free space (the export needs " << ConfigSpaceNeeded
                        << " bytes); nothing was written\n";
            return 1;
        case ExportResult::Failed: break;
    }
    streams.err << "hueza: " << Show(out) << ": " << WriteFailure(machine.dos, out) << '\n';
    return 1;
}

// Problems and notes as "hueza: CFG:LINE: text".
class StreamReport final : public ConfigReport {
public:
    StreamReport(std::ostream& err, std::string name) : err_(err), name_(std::move(name)) {}
    void Problem(uint16_t line, std::string_view text) override { Say(line, "", text); }
    void Note(uint16_t line, std::string_view text) override { Say(line, "note: ", text); }

private:
    void Say(uint16_t line, const char* kind, std::string_view text) {
        err_ << "hueza: " << name_;
        if (line != 0) err_ << ':' << line;
        err_ << ": " << kind << Show(text) << '\n';
    }
    std::ostream& err_;
    std::string name_;
};

int Apply(const BatchRequest& request, Headless& machine, BatchStreams streams) {
    const std::string& config = request.files[0];
    std::string content;
    if (config == "-") {
        content.assign(std::istreambuf_iterator<char>(streams.in), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(machine.dos.Resolve(config), std::ios::binary);
        struct stat st {};
        // Opening a directory for reading can succeed, so the type is checked as well as the
        // stream.
        if (!file || ::stat(machine.dos.Resolve(config).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            streams.err << "hueza: " << Show(config) << ": cannot be read\n";
            return 1;
        }
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::vector<Target> targets;
    if (!ReadTargets(machine.dos, {request.files[1]}, targets, streams.err)) return 1;
    const Target& target = targets[0];

    // The configuration is applied to copies. target keeps the state on disk, which the dry run
    // compares against and the save takes as the bytes last read.
    SettingsImage image = target.image;
    ItemValues values = target.values;
    StreamReport report(streams.err, config == "-" ? "standard input" : Show(config));
    // Problems have been reported line by line through report by now; returning here comes before
    // the save, so the target is not touched.
    if (!ReadConfig(content, image, values, report)) {
        streams.err << "hueza: " << Show(target.path) << ": left as it was\n";
        return 1;
    }
    // Placed after ReadConfig, so a dry run reports the same problems and fails on the same
    // configurations as a real one. It returns 0 whether or not anything would change.
    if (request.dryRun) {
        ListChanges(target, image, values, streams.out);
        return 0;
    }
    // The editor's own save: the stamp kept, the old bytes put back after a failed write.
    Program program(machine.con);
    program.image = image;
    program.values = values;
    // lastRead holds the unchanged bytes and their count, while image and values above hold the
    // new settings.
    program.lastRead.bytes = target.image;
    program.lastRead.length = target.length;
    program.targetPath = target.path;
    // SaveTarget signals failure by throwing ProgramEnd, whose code becomes the exit status; code
    // 1 is worded as a target that could not be opened.
    try {
        SaveTarget(program);
    } catch (const ProgramEnd& end) {
        streams.err << "hueza: " << Show(target.path) << ": ";
        if (end.code == 1) {
            streams.err << "cannot be opened for writing; nothing was written\n";
        } else {
            streams.err << "the save failed (DOS error " << end.code << "); its old bytes were put back\n";
        }
        return end.code;
    }
    return 0;
}

int Diff(const BatchRequest& request, Headless& machine, BatchStreams streams) {
    std::vector<Target> targets;
    // Unreadable files give BatchTrouble and not 1, because 1 already means that the files differ.
    if (!ReadTargets(machine.dos, request.files, targets, streams.err)) return BatchTrouble;
    return ListChanges(targets[0], targets[1].image, targets[1].values, streams.out) ? BatchDiffer : 0;
}

}  // namespace

// Collects the arguments first and judges modifiers and operand count afterwards, so options and
// files may come in any order. error must be empty on entry, since several checks keep quiet when
// it already holds a message. It has a meaning just when the result is true: "--help" alone leaves
// "unknown option --help" in it and returns false.
bool BatchArguments(const std::vector<std::string>& args, BatchRequest& request, std::string& error) {
    struct Option {
        const char* name;
        BatchMode mode;
        bool BatchRequest::*flag;
    };
    const Option modes[] = {{"--print", BatchMode::Print, nullptr},
                            {"--export", BatchMode::Export, nullptr},
                            {"--apply", BatchMode::Apply, nullptr},
                            {"--diff", BatchMode::Diff, nullptr}};
    const Option modifiers[] = {{"--json", BatchMode::Print, &BatchRequest::json},
                                {"--force", BatchMode::Export, &BatchRequest::force},
                                {"--dry-run", BatchMode::Apply, &BatchRequest::dryRun}};
    const char* modeName = nullptr;
    std::vector<const Option*> given;
    bool operandsOnly = false;
    request = BatchRequest{};
    for (const std::string& arg : args) {
        // A lone "-" is an operand, standing for standard input or output, and an empty argument
        // is one too.
        if (operandsOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            request.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        bool known = false;
        for (const Option& m : modes) {
            if (arg != m.name) continue;
            known = true;
            // Repeating the same mode is accepted; two different ones are an error.
            if (modeName != nullptr && arg != modeName) error = std::string(modeName) + " and " + arg + " cannot be used together";
            modeName = m.name;
            request.mode = m.mode;
        }
        for (const Option& m : modifiers) {
            if (arg != m.name) continue;
            known = true;
            // Judged after the loop, because the mode may come later, as in "--json --print FILE".
            given.push_back(&m);
        }
        if (!known && error.empty()) error = "unknown option " + arg;
    }
    if (modeName == nullptr) return false;
    for (const Option* m : given) {
        if (m->mode != request.mode && error.empty()) error = std::string(m->name) + " is not for " + modeName;
        // Set even when the modifier does not suit the mode, so the request may be used just when
        // error is empty.
        request.*(m->flag) = true;
    }
    const size_t n = request.files.size();
    const bool fits = request.mode == BatchMode::Print    ? n == 1
                      : request.mode == BatchMode::Export ? n == 1 || n == 2
                                                          : n == 2;
    if (!fits && error.empty()) {
        // Indexed by the mode's number, so the order must match BatchMode: --apply with one file
        // gives "--apply takes CFG FILE".
        const char* operands[] = {"FILE", "FILE [OUT]", "CFG FILE", "FILE1 FILE2"};
        error = std::string(modeName) + " takes " + operands[static_cast<int>(request.mode)];
    }
    return true;
}

// Expects a request that BatchArguments accepted without an error, because the modes index files
// without checking how many there are.
int RunBatch(const BatchRequest& request, const std::string& currentDirectory, BatchStreams streams) {
    Headless machine(currentDirectory);
    switch (request.mode) {
        case BatchMode::Print: {
            std::vector<Target> targets;
            if (!ReadTargets(machine.dos, request.files, targets, streams.err)) return 1;
            return Print(targets[0], request.json, streams.out);
        }
        case BatchMode::Export: return Export(request, machine, streams);
        case BatchMode::Apply: return Apply(request, machine, streams);
        case BatchMode::Diff: return Diff(request, machine, streams);
    }
    return 1;
}

}  // namespace hueza
