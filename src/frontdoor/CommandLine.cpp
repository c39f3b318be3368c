/*
 * Turns the argument list into a CommandLine, words the help and version texts, and opens a host
 * file and checks that it is the program file HUEZA edits. ParseCommandLine works from two tables,
 * modes and flags, and checks flags and operand counts only once the whole line is read.
 * ReadTargetFile takes a name through opening, kind, image and content, and the first step that
 * objects leaves its text in the refusal. Refusals travel as ready-made text, and an empty one
 * means that a check had no objection. StartRefusal repeats that reading to word why a start was
 * refused.
 */
#include "frontdoor/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "console/Encoding.h"
#include "flow/Program.h"
#include "platform/files/HostFiles.h"
#include "platform/pc98/HostWords.h"
#include "settings/Settings.h"

namespace hueza {

namespace {

// One row ties an option's spelling to its mode. FindOption and LongName both search these rows,
// so a new mode needs a row here, a case in Operands if its operands are counted, and its line in
// UsageText.
struct ModeOption {
    char shortName;  // '\0' for none
    std::string_view longName;
    Mode mode;
    bool takesValue;
};

// Every option is a mode; the edit mode is the one without an option.
constexpr std::array ModeOptions = {
    ModeOption{'h', "help", Mode::Help, false},
    ModeOption{'V', "version", Mode::Version, false},
    ModeOption{'\0', "demo", Mode::Demo, false},
    // Without the screen.
    ModeOption{'\0', "print", Mode::Print, false},
    ModeOption{'\0', "export", Mode::Export, false},
    ModeOption{'\0', "apply", Mode::Apply, false},
    ModeOption{'\0', "diff", Mode::Diff, false},
};

// Options that only change what a mode does.
struct FlagOption {
    std::string_view longName;
    // The one mode the flag goes with; ParseCommandLine refuses it beside another.
    Mode mode;
    // Points to the bool of CommandLine that the flag sets, so the parser can set it without a
    // case for each flag.
    bool CommandLine::*flag;
};

constexpr std::array FlagOptions = {
    FlagOption{"json", Mode::Print, &CommandLine::json},
    FlagOption{"force", Mode::Export, &CommandLine::force},
    FlagOption{"dry-run", Mode::Apply, &CommandLine::dryRun},
};

// The name has to match whole: "--json=1" is not found here, goes on to FindOption, and is refused
// there as an unknown option.
const FlagOption* FindFlag(std::string_view arg) {
    for (const FlagOption& f : FlagOptions)
        if (arg.starts_with("--") && arg.substr(2) == f.longName) return &f;
    return nullptr;
}

// Empty for the edit mode, which has no option, so a message that names a mode must not be built
// for it.
std::string_view LongName(Mode mode) {
    for (const ModeOption& o : ModeOptions)
        if (o.mode == mode) return o.longName;
    return {};
}

// The operands of the modes that take a fixed number; empty for the others.
std::string_view Operands(Mode mode, size_t& least, size_t& most) {
    // An empty result means that the number of files is not checked by the parser: this holds for
    // help, version and the edit mode, whose surplus files OperandRefusal words. The demo returns
    // "no FILE" rather than nothing, because only a text that is not empty gets its limit of 0
    // enforced.
    switch (mode) {
        case Mode::Print: least = most = 1; return "FILE";
        case Mode::Export: least = 1, most = 2; return "FILE [OUT]";
        case Mode::Apply: least = most = 2; return "CFG FILE";
        case Mode::Diff: least = most = 2; return "FILE1 FILE2";
        case Mode::Demo: least = most = 0; return "no FILE";
        default: return {};
    }
}

// The file manager's version the target must carry, from its signature "QK98.COM 2.42 ".
constexpr std::string_view TargetName = TargetSignature.substr(0, TargetSignature.find(' '));
// The part between the two spaces: in "QK98.COM 2.42 " they stand at 8 and 13, so 13 - 8 - 1 = 4
// characters from 9 give "2.42". The signature has to keep its closing space, or rfind would meet
// the first one again.
constexpr std::string_view TargetVersion =
    TargetSignature.substr(TargetSignature.find(' ') + 1, TargetSignature.rfind(' ') - TargetSignature.find(' ') - 1);

// Returns the row for arg, or null when no option is spelled so. value is set only when one is
// attached, and it is a view into arg, so it lasts no longer than arg does.
const ModeOption* FindOption(std::string_view arg, std::string_view& value, bool& valueAttached) {
    valueAttached = false;
    if (arg.starts_with("--")) {
        std::string_view name = arg.substr(2);
        // Split at the first '=', so that a later one stays in the value: "--name=a=b" gives the
        // name "name" and the value "a=b".
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            valueAttached = true;
            name = name.substr(0, eq);
        }
        for (const ModeOption& o : ModeOptions)
            if (o.longName == name) return &o;
        return nullptr;
    }
    if (arg.size() < 2) return nullptr;
    for (const ModeOption& o : ModeOptions) {
        if (o.shortName != arg[1]) continue;
        if (arg.size() == 2) return &o;
        if (!o.takesValue) return nullptr;  // "-hV" and the like are not taken apart
        value = arg.substr(2);
        valueAttached = true;
        return &o;
    }
    return nullptr;
}

// Appended piece by piece: optimising g++ 12 takes "'" + std::string(s) for an overlapping copy (-Wrestrict).
std::string Quoted(std::string_view s) {
    std::string quoted(1, '\'');
    quoted.append(ShownName(s)).push_back('\'');
    return quoted;
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case an option, in the order --help lists them.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // Options and files may come in any order. The first objection ends the parsing, and what was
    // collected until then stays in the returned line, so a caller has to look at error before it
    // uses the other fields.
    CommandLine line;
    const ModeOption* chosen = nullptr;
    std::vector<const FlagOption*> flags;
    bool dash = false;  // "-", standard input or output where a mode takes it
    auto refuse = [&](const std::string& message) {
        line.error = "hueza: " + message + Tr(" (hueza --help shows the usage)") + "\n";
        return line;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows is taken as files unseen, even names that begin with '-'. A "-" after it
        // does not set dash either, so "hueza -- -" passes the check below as a file name.
        if (arg == "--") {
            line.files.insert(line.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // An empty argument counts as a file too; ReadTargetFile is where a target without a name
        // is refused.
        if (!arg.starts_with("-") || arg == "-") {
            dash = dash || arg == "-";
            line.files.push_back(arg);
            continue;
        }
        if (const FlagOption* flag = FindFlag(arg); flag != nullptr) {
            // Only remembered here, since the mode may still follow: "--json --print FILE" is as
            // good as "--print --json FILE".
            flags.push_back(flag);
            line.*(flag->flag) = true;
            continue;
        }
        std::string_view value;
        bool attached = false;
        const ModeOption* option = FindOption(arg, value, attached);
        if (option == nullptr) {
            return refuse(
                Tr("unknown option %s; a file of that name is given as ./%s or after --", Quoted(arg), ShownName(arg)));
        }
        if (attached && !option->takesValue) return refuse(Tr("--%s takes no value", option->longName));
        // Rows are compared by address, so the same mode given twice, or as -h and --help, is
        // accepted; only two different modes clash.
        if (chosen != nullptr && chosen != option)
            return refuse(Tr("--%s and --%s do not go together", chosen->longName, option->longName));
        chosen = option;
        line.mode = option->mode;
        if (option->takesValue && !attached) {
            if (i + 1 == args.size()) return refuse(Tr("--%s needs a value", option->longName));
            value = args[++i];
        }
        line.value = std::string(value);
    }
    size_t least = 0, most = 0;
    const std::string_view operands = Operands(line.mode, least, most);
    // Help, version and the edit mode have no use for standard input or output as an operand, so
    // "-" is refused there. In the demo it passes this line and is refused by the count below as a
    // surplus FILE.
    if (dash && operands.empty())
        return refuse(Tr("unknown option %s; a file of that name is given as ./%s or after --", "'-'", "-"));
    for (const FlagOption* flag : flags) {
        // A flag without its mode is refused rather than ignored: "--dry-run" alone would
        // otherwise open the editor on a file the user meant to leave as it is.
        if (flag->mode != line.mode)
            return refuse(Tr("--%s goes only with --%s", flag->longName, LongName(flag->mode)));
    }
    // Worded only for a refusal: a command line taken says nothing, and loads no language.
    const auto takes = [&] {
        return line.mode == Mode::Demo ? Tr("--%s takes no FILE", LongName(line.mode))
                                       : Tr("--%s takes %s", LongName(line.mode), operands);
    };
    if (!operands.empty() && line.files.size() < least) return refuse(takes());
    if (!operands.empty() && line.files.size() > most) {
        // Names the first surplus file and counts the rest: "--print a b c" takes 1, so extra is 2
        // and the text says that 'b' and 1 more are too many.
        const size_t extra = line.files.size() - most;
        return refuse(takes() + (extra == 1 ? Tr("; %s is one too many", Quoted(line.files[most]))
                                            : Tr("; %s and %s more are too many", Quoted(line.files[most]),
                                                 std::to_string(extra - 1))));
    }
    return line;
}

// The option names and exit statuses stand here as plain text and are not drawn from the tables,
// so a change to ModeOptions, FlagOptions or a status has to be made here as well. The examples
// stay outside Tr, being the same in each language. In the long paragraph %1$s is the name with
// its version and %2$s the bare name; a translation may reorder them but has to keep the numbers.
std::string UsageText() {
    const std::string target = std::string(TargetName) + " " + std::string(TargetVersion);
    return std::string(Tr("Usage: hueza [FILE]\n"
                          "       hueza --print [--json] FILE\n"
                          "       hueza --export [--force] FILE [OUT]\n"
                          "       hueza --apply [--dry-run] CFG FILE\n"
                          "       hueza --diff FILE1 FILE2\n"
                          "       hueza --demo\n"
                          "       hueza --help | --version\n")) +
           "\n" +
           Tr("Edits the colour and display settings stored in FILE, the program file of the\n"
              "PC-98 file manager %1$s; without FILE, %2$s in the current\n"
              "directory. It shows a stand-in PC-98 screen of 80 x 25 in this terminal.\n"
              "A FILE whose name begins with '-' is given as ./-NAME or after --.\n"
              "FILE may be a PC-98 disk image, known by its content: .hdi .nhd .thd .hdd .slh\n"
              ".vhd (fixed) hard disks; .hdm .img .hd5 .dd6 .dd9 .d88 .fdi .nfd (r0, r1) .fdd\n"
              ".dim .dcp floppies. A write-protect flag makes it read-only; the headers stay\n"
              "as they were. It is searched for the one %1$s in it; IMAGE::PATH names\n"
              "one file, IMAGE::N:PATH one in the N-th MS-DOS partition. PATH may be typed as\n"
              "DOS shows it, IMAGE::C:\\QK98\\QK98.COM: C: is a hard disk's first MS-DOS\n"
              "partition, as an emulator mounts it, A: or B: a floppy's volume. A save\n"
              "writes only the target's own bytes in place; the image file's own date\n"
              "changes, and each write into an image is named on standard error. E and C\n"
              "do not run on an image.\n",
              target, TargetName) +
           Tr("A raw dump of a PC-98 hard disk or CF card (dd, no header) opens too, and the\n"
              "device itself (/dev/sdb: lsblk lists it), opened exclusively, refused while\n"
              "mounted (umount it first), each write synced. Their geometry comes from the\n"
              "partition table and the boot sectors; where it cannot, one line says so: give\n"
              "it as IMAGE::geometry=C/H/S/SIZE (cylinders/heads/sectors/bytes per sector).\n") +
           "\n" +
           Tr("  -h, --help     show this help and exit\n"
              "  -V, --version  show the version and exit\n"
              "  --demo         edit a fresh copy of the demo target in a new temporary\n"
              "                 folder, named on standard error; the original is never written\n") +
           "\n" +
           Tr("Without the screen, for scripts (CFG or OUT as - is standard input or output):\n"
              "  --print FILE         the 35 settings, one a line; with --json one JSON object\n"
              "                       keyed by QK.CFG's keywords (man hueza lists them)\n"
              "  --export FILE [OUT]  QK.CFG as F writes it, to OUT or else beside FILE;\n"
              "                       an existing OUT is replaced only with --force\n"
              "  --apply CFG FILE     a QK.CFG's settings checked and saved into FILE as Esc Y\n"
              "                       saves; --dry-run shows what would change, writes nothing\n"
              "  --diff FILE1 FILE2   the settings that differ\n") +
           Tr("Examples:\n") +
           "  hueza --print --json QK98.COM\n"
           "  hueza --export QK98.COM mine.cfg\n"
           "  hueza --apply --dry-run mine.cfg /mnt/pc98/QK98.COM\n"
           "  hueza --diff QK98.COM /mnt/pc98/QK98.COM\n"
           "  hueza --export A.COM - | hueza --apply - B.COM\n"
           "  sudo hueza /dev/sdb::/QK98/QK98.COM\n"
           "\n" +
           Tr("Keys: arrows edit and move, A samples, F export, E editor, C vovazu2, Esc save\n") + "\n" +
           Tr("Exit status:\n"
              "  0   done: either answer to the save question, --help, --version, a script\n"
              "      mode's work; --diff with no difference\n"
              "  1   refused, nothing written: the file (missing, not the file manager's,\n"
              "      another version), more than one FILE, a QK.CFG with a problem, an export\n"
              "      not written, a save that cannot open the file or finds another in its\n"
              "      place, standard output not written, the keyboard input ended;\n"
              "      --diff with differences\n"
              "  2   the command line refused: an unknown option, operands a mode does not\n"
              "      take, an OUT that is the target or the image holding it, the editor's\n"
              "      output not a terminal; --diff when a file is refused or its standard\n"
              "      output not written\n"
              "  5+  the DOS error number of a read, write or close that failed (29: the\n"
              "      save did not read back as written; 32: in use by another HUEZA's save;\n"
              "      39: a full disk)\n") +
           "\n" + Tr("The manual: man hueza\n");
}

std::string VersionText() {
    // HUEZA_VERSION has to be a string literal: it is joined to its neighbours before the + is
    // applied.
    return "hueza " HUEZA_VERSION "\n" +
           Tr("edits the settings of %s %s, the PC-98 file manager\n", TargetName, TargetVersion);
}

// Finds the first directory in name that is missing or is no directory. For "a/b/c.com" it looks
// at "a", then at "a/b", and never at the last part, which is the caller's matter. The text is
// empty when the directories are there, and also when stat fails for another reason, such as a
// missing permission, since nothing certain can be said then.
std::string BrokenPath(std::string_view name, const std::string& directory) {
    const bool absolute = name.starts_with("/");
    // The search starts at 1 so that the leading '/' of an absolute name does not yield an empty
    // part.
    for (size_t slash = name.find('/', 1); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
        const std::string_view part = name.substr(0, slash);
        if (part.ends_with("/")) continue;  // "a//b"
        const std::string full = absolute ? std::string(part) : directory + "/" + std::string(part);
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) return errno == ENOENT ? ShownName(part) + Tr(": no such directory") : "";
        if (!S_ISDIR(st.st_mode)) return ShownName(part) + Tr(": not a directory");
    }
    return {};
}

// No file at all is accepted, because the default target then takes its place.
std::string OperandRefusal(size_t count) {
    if (count <= 1) return {};
    return "hueza: " + Tr("%s files given; HUEZA edits one FILE", std::to_string(count)) +
           Tr(" (hueza --help shows the usage)") + "\n";
}

namespace {

// The start of every refusal of FILE, and the hint for a name that is no file.
std::string RefusalHead(const std::string& file) { return "hueza: " + ShownName(file) + ": "; }
// Only marked for translation here; each use passes it through Tr. It ends the line itself, so
// texts that close with it add no "\n".
constexpr const char* NotAFileHint = N_(" (give the path of the file manager's program file)\n");

// Opens FILE as the program opens it, never blocking on a FIFO; -1 with the refusal when it cannot.
int OpenTarget(const std::string& file, const std::string& directory, TargetAccess access, std::string& refusal) {
    const bool absolute = file.starts_with("/");
    const std::string full = absolute ? file : directory + "/" + file;
    const bool writing = access == TargetAccess::ReadWrite;
    // O_NOCTTY keeps a terminal given as FILE from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = ::open(full.c_str(), (writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Kept at once, because the stat calls below overwrite errno.
    const int e = errno;
    struct stat st {};
    if (e == ENOENT || e == ENOTDIR) {
        // Both errors can come from a directory in the middle of the path, so that part is named
        // when BrokenPath finds one; otherwise the file itself is what is missing.
        const std::string broken = BrokenPath(file, directory);
        refusal = "hueza: " + (broken.empty() ? ShownName(file) + Tr(": no such file") : broken) +
                  (absolute ? "" : Tr(" in %s", ShownName(directory))) + Tr(NotAFileHint);
    } else if (e == EISDIR || (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        // Met when a directory is opened for writing or may not be read. One that opens for
        // reading gets past here and is refused by KindRefusal.
        refusal = RefusalHead(file) + Tr("is a directory") + Tr(NotAFileHint);
    } else {
        refusal = RefusalHead(file) +
                  (writing ? Tr("cannot be opened for reading and writing: %s", SystemError(e))
                           : Tr("cannot be read: %s", SystemError(e))) +
                  "\n";
    }
    return -1;
}

// The program refuses what DOS would: anything but a plain file (a FIFO or a device opens for
// writing, too), and for writing a read-only one, whose permission bits root's open does not look at.
std::string KindRefusal(const std::string& file, const struct stat& st, TargetAccess access) {
    if (S_ISDIR(st.st_mode)) return RefusalHead(file) + Tr("is a directory") + Tr(NotAFileHint);
    if (!S_ISREG(st.st_mode)) return RefusalHead(file) + Tr("is not a plain file") + "\n";
    // One write bit of the three is enough: mode 0444 is refused, 0464 passes through the group's
    // bit. Whether this user may write was already settled by the open.
    if (access == TargetAccess::ReadWrite && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return RefusalHead(file) +
               Tr("is read-only; HUEZA saves into it, so it needs write permission (chmod u+w %s)", file) + "\n";
    return {};
}

// The first bytes of the file, as many as the image takes.
uint16_t ReadImage(int fd, SettingsImage& bytes) {
    // A file shorter than the image gives a smaller count, which ContentRefusal reports as too
    // short. The count goes into 16 bits, so the image has to stay below 65536 bytes.
    return static_cast<uint16_t>(HostFiles::Shared().Read(fd, bytes.data(), bytes.size()).count);
}

// The version of the file manager that the signature's place names ("2.41" of "QK98.COM 2.41 "),
// as the page reads it; empty when it holds no such name.
std::string_view CarriedVersion(const SettingsImage& bytes) {
    // SignaturePosition counts from 1, hence the - 1. The view is exactly as long as the
    // signature, and the checks against at.size() below keep the scan inside it.
    const std::string_view at(reinterpret_cast<const char*>(bytes.data() + SignaturePosition - 1),
                              TargetSignature.size());
    const std::string_view head = TargetSignature.substr(0, TargetName.size() + 1);  // "QK98.COM "
    if (!at.starts_with(head)) return {};
    // The index of the first character from from on that is no digit; the same index back means
    // that there was no digit.
    const auto digits = [&](size_t from) {
        size_t end = from;
        while (end < at.size() && at[end] >= '0' && at[end] <= '9') ++end;
        return end;
    };
    // In "QK98.COM 2.41 " the head takes 9 characters, the dot is at 10 and the closing space at
    // 13, so the version is the 4 characters from 9. "2.421" would fill the view without a closing
    // space and counts as no version.
    const size_t dot = digits(head.size());
    if (dot == head.size() || dot >= at.size() || at[dot] != '.') return {};
    const size_t end = digits(dot + 1);
    if (end == dot + 1 || end >= at.size() || at[end] != ' ') return {};
    return at.substr(head.size(), end - head.size());
}

}  // namespace

// The length comes first, because a short read may not reach the signature at all. After that a
// right signature ends the matter, and only a wrong one is searched for another version, so that
// the user learns which one the file carries.
std::string ContentRefusal(const std::string& file, const TargetBytes& read) {
    const std::string wanted = std::string(TargetName) + " " + std::string(TargetVersion);
    if (read.length < ImageSize)
        return RefusalHead(file) +
               Tr("too short to be the program file of %s (%s bytes, not %s or more)", wanted,
                  std::to_string(read.length), std::to_string(ImageSize)) +
               "\n";
    if (CarriesSignature(read.bytes)) return {};
    if (const std::string_view version = CarriedVersion(read.bytes); !version.empty())
        return RefusalHead(file) +
               Tr("not the program file of %s (it carries %s, not %s)", wanted,
                  std::string(TargetName) + " " + std::string(version), TargetVersion) +
               "\n";
    // The signature's closing space is left out of the quoted text, where it would look like a
    // slip.
    return RefusalHead(file) +
           Tr("not the program file of %s (it does not carry \"%s\")", wanted,
              TargetSignature.substr(0, TargetSignature.size() - 1)) +
           "\n";
}

// Gives the positions in line.files that are targets, leaving out the CFG of --apply and the OUT
// of --export. The fixed positions are returned without a look at the number of files, so the line
// has to be one that ParseCommandLine accepted.
std::vector<size_t> TargetOperands(const CommandLine& line) {
    switch (line.mode) {
        case Mode::Apply: return {1};
        case Mode::Export: return {0};
        case Mode::Edit: return line.files.size() == 1 ? std::vector<size_t>{0} : std::vector<size_t>{};
        case Mode::Print:
        case Mode::Diff: {
            std::vector<size_t> all(line.files.size());
            for (size_t i = 0; i < all.size(); ++i) all[i] = i;
            return all;
        }
        default: return {};
    }
}

// For a start that has already been refused: the file is read once more, for writing too, only to
// learn the reason. The result is never empty, since a caller prints it as the explanation.
std::string StartRefusal(const std::vector<std::string>& files, const std::string& directory) {
    std::string why = OperandRefusal(files.size());
    if (!why.empty()) return why;
    const std::string file = files.empty() ? std::string(DefaultTargetPath) : files[0];
    why = ReadTargetFile(file, directory, TargetAccess::ReadWrite).refusal;
    // The second reading can succeed if the file changed in between, for instance when it was
    // given write permission; a general line is used then.
    if (why.empty())
        return "hueza: " + file + ": " + Tr("refused at the start; it could not be opened for reading and writing") +
               "\n";
    // A newcomer without the file manager here has the demo's copy to try.
    struct stat st {};
    const std::string hint = Tr(NotAFileHint);
    // The demo is offered only when no FILE was given and nothing of the default name exists. If
    // something is there but is refused, such as a directory, the usual hint stays. The hint is
    // compared in its translated form, as the refusal carries it.
    if (files.empty() && why.ends_with(hint) && ::stat((directory + "/" + file).c_str(), &st) != 0)
        why.replace(why.size() - hint.size(), hint.size(),
                    Tr(" (give the path of the file manager's program file, or try hueza --demo)\n"));
    return why;
}

// The caller tests Refused() before it uses the bytes: after a refusal of the content they are
// filled in, but belong to some other file.
TargetRead ReadTargetFile(const std::string& file, const std::string& directory, TargetAccess access) {
    TargetRead result;
    // Without this test an empty name would become the directory with a "/" after it, and the
    // refusal would speak of a directory the user never named.
    if (file.empty()) {
        result.refusal = "hueza: \"\": " + std::string(Tr("the name is empty")) + Tr(NotAFileHint);
        return result;
    }
    const int fd = OpenTarget(file, directory, access, result.refusal);
    if (fd < 0) return result;
    struct stat st {};
    // fstat asks about the descriptor, not the name, so the file judged here is the same one that
    // is read below, even if the name has come to mean another.
    if (::fstat(fd, &st) == 0) result.refusal = KindRefusal(file, st, access);
    if (!result.Refused()) {
        result.read.length = ReadImage(fd, result.read.bytes);
        // Cut off at the top rather than wrapped: a file of 5 GiB is recorded as 4294967295 bytes,
        // where a bare cast would leave 1073741824.
        result.read.fileLength = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        result.refusal = ContentRefusal(file, result.read);
    }
    ::close(fd);
    return result;
}

}  // namespace hueza
