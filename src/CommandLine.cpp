/*
 * Turns the argument list into a mode, a value and a list of files, supplies the help and version
 * texts, and words the refusals for operands and targets that cannot be edited. ParseCommandLine
 * looks each option up with FindOption and stops at the first bad one, leaving its message in the
 * result's error. The two refusal functions return an empty string when there is nothing to object
 * to, otherwise a complete line for the user. The target's name and version in these texts are cut
 * from TargetSignature, the same constant the file's bytes are checked against.
 */
#include "CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "settings/Settings.h"

namespace hueza {

namespace {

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
};

// The file manager's version the target must carry, from its signature "QK98.COM 2.42 ".
constexpr std::string_view TargetName = TargetSignature.substr(0, TargetSignature.find(' '));
// The first space is at index 8 and the last at 13, so this takes 13 - 8 - 1 = 4 characters from
// index 9: "2.42".
constexpr std::string_view TargetVersion =
    TargetSignature.substr(TargetSignature.find(' ') + 1, TargetSignature.rfind(' ') - TargetSignature.find(' ') - 1);

// Returns the table row for arg, or nullptr when no row matches the whole name. value is set just
// when it is part of arg itself, and it is a view into arg, so arg must outlive it. "--help=x"
// gives the help row with value "x" and valueAttached true; refusing that is left to the caller.
const ModeOption* FindOption(std::string_view arg, std::string_view& value, bool& valueAttached) {
    valueAttached = false;
    if (arg.starts_with("--")) {
        std::string_view name = arg.substr(2);
        if (const size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            valueAttached = true;
            name = name.substr(0, eq);
        }
        for (const ModeOption& o : ModeOptions)
            if (o.longName == name) return &o;
        return nullptr;
    }
    // A lone "-" has no letter to look up, and arg[1] below needs two characters.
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
    quoted.append(s).push_back('\'');
    return quoted;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    const ModeOption* chosen = nullptr;
    // Returns a copy of line with error filled in, so a refusal is a single return. Fields set by
    // earlier arguments keep their values, which is why error has to be looked at first.
    auto refuse = [&](std::string message) {
        line.error = "hueza: " + message + " (hueza --help shows the usage)\n";
        return line;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Whatever follows "--" is a file, even with a leading '-'; the + 1 steps over the
            // "--" itself.
            line.files.insert(line.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (!arg.starts_with("-")) {
            line.files.push_back(arg);
            continue;
        }
        std::string_view value;
        bool attached = false;
        const ModeOption* option = FindOption(arg, value, attached);
        if (option == nullptr) {
            return refuse("unknown option " + Quoted(arg) + "; a file of that name is given as ./" + arg +
                          " or after --");
        }
        if (attached && !option->takesValue) return refuse("--" + std::string(option->longName) + " takes no value");
        // Table rows are compared by address, so -h and --help are the same option and may be
        // repeated, while -h with -V is refused.
        if (chosen != nullptr && chosen != option)
            return refuse("--" + std::string(chosen->longName) + " and --" + std::string(option->longName) +
                          " do not go together");
        chosen = option;
        line.mode = option->mode;
        if (option->takesValue && !attached) {
            if (i + 1 == args.size()) return refuse("--" + std::string(option->longName) + " needs a value");
            value = args[++i];
        }
        line.value = std::string(value);
    }
    return line;
}

std::string UsageText() {
    const std::string target = std::string(TargetName) + " " + std::string(TargetVersion);
    return "Usage: hueza [FILE]\n"
           "       hueza --help | --version\n"
           "\n"
           "Edits the colour and display settings stored in FILE, the program file of the\n"
           "PC-98 file manager " +
           target + "; without FILE, " + std::string(TargetName) +
           " in the current\n"
           "directory. It shows a stand-in PC-98 screen of 80 x 25 in this terminal.\n"
           "A FILE whose name begins with '-' is given as ./-NAME or after --.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "Keys: arrows edit and move, A samples, F export, E editor, C vovazu2, Esc save\n"
           "\n"
           "The manual: man hueza\n";
}

std::string VersionText() {
    // HUEZA_VERSION has to be a string literal, because it is joined to its neighbours at compile
    // time.
    return "hueza " HUEZA_VERSION "\nedits the settings of " + std::string(TargetName) + " " +
           std::string(TargetVersion) + ", the PC-98 file manager\n";
}

std::string OperandRefusal(size_t count) {
    if (count <= 1) return {};
    return "hueza: " + std::to_string(count) + " files given; HUEZA edits one FILE (hueza --help shows the usage)\n";
}

// Opens the file, reads its first ImageSize bytes and compares the signature, returning the first
// obstacle found. A longer file passes, since just its start is read.
std::string TargetRefusal(const std::string& file, const std::string& directory) {
    const std::string hint = " (give the path of the file manager's program file)\n";
    const std::string where = file.starts_with("/") ? "" : " in " + directory;
    const std::string full = file.starts_with("/") ? file : directory + "/" + file;
    const std::string head = "hueza: " + file + ": ";
    // Opened as the program opens it; never blocking on a FIFO.
    const int fd = ::open(full.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because the stat below may overwrite errno before strerror needs it.
        const int e = errno;
        struct stat st {};
        if (e == ENOENT || e == ENOTDIR) return head + "no such file" + where + hint;
        // The stat also recognises a directory whose open failed for another reason, such as
        // missing permission.
        if (e == EISDIR || (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            return head + "is a directory" + hint;
        return head + "cannot be opened for reading and writing: " + std::strerror(e) + "\n";
    }
    std::array<char, ImageSize> bytes{};
    size_t count = 0;
    // A read may deliver less than asked, so this goes on until the buffer is full, the file ends
    // or a read fails. An empty FIFO yields nothing and is then refused as too short, with 0
    // bytes.
    while (count < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + count, bytes.size() - count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        count += static_cast<size_t>(n);
    }
    ::close(fd);
    const std::string wanted = " of " + std::string(TargetName) + " " + std::string(TargetVersion);
    if (count < ImageSize)
        return head + "too short to be the program file" + wanted + " (" + std::to_string(count) + " bytes, not " +
               std::to_string(ImageSize) + " or more)\n";
    // SignaturePosition counts from 1, hence the - 1. The message leaves off the signature's
    // trailing space.
    if (std::string_view(bytes.data() + SignaturePosition - 1, TargetSignature.size()) != TargetSignature)
        return head + "not the program file" + wanted + " (it does not carry \"" +
               std::string(TargetSignature.substr(0, TargetSignature.size() - 1)) + "\")\n";
    return {};
}

}  // namespace hueza
