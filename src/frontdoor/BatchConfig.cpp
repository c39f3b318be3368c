/*
 * Loads the configuration text for an apply and words the reader's findings on the error stream.
 * ReadConfigText takes standard input or a named file, both through ReadBounded, and checks the
 * length once for the two. When it returns false its line is already on streams.err.
 * StreamReport::Say comes into play later, while the text is parsed.
 */
#include "frontdoor/BatchConfig.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <span>

#include "export/ConfigFormat.h"
#include "frontdoor/BatchShow.h"
#include "platform/pc98/HostDos.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

namespace {

// At most one byte past the bound, so that /dev/zero or a FIFO without end is refused, not read.
void ReadBounded(std::istream& in, std::string& content) {
    // The extra byte marks an overflow: a text of exactly ConfigLargest bytes keeps that size, a
    // longer one comes back one byte larger, which ReadConfigText tests for.
    content.resize(ConfigLargest + 1);
    in.read(content.data(), ConfigLargest + 1);
    content.resize(static_cast<size_t>(in.gcount()));
}

}  // namespace

// The reader's line in the user's language: the file's own bytes shown as the terminal reads them.
void StreamReport::Say(uint16_t line, const char* kind, const ConfigWords& words) {
    // args holds views into these strings, so they must live until Fill has run; words.count may
    // not exceed the three places.
    std::array<std::string, 3> shown;
    std::array<std::string_view, 3> args;
    for (uint8_t i = 0; i < words.count; ++i) {
        shown[i] = words.FileBytes(i) ? Show(words.args[i]) : std::string(words.args[i]);
        args[i] = shown[i];
    }
    err_ << "hueza: " << name_;
    if (line != 0) err_ << ':' << line;
    err_ << ": " << kind << Fill(Tr(words.form), std::span<const std::string_view>(args.data(), words.count)) << '\n';
}

namespace {

// The named file's bytes, at most one past the bound; false after the line that says why not.
bool ReadConfigFile(const std::string& config, const HostDos& dos, std::ostream& err, std::string& content) {
    if (config.empty()) {
        err << "hueza: \"\": " << Tr("the name is empty") << "\n";
        return false;
    }
    const std::string path = dos.Resolve(config);
    // Zeroed, so that after a failed stat the S_ISDIR test below is false and the system's error
    // is shown instead.
    struct stat st {};
    std::ifstream file;
    errno = 0;
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) file.open(path, std::ios::binary);
    // Kept before the read, which may change errno; a file that was never opened is reported with
    // this value.
    const int unopened = errno;
    if (file) ReadBounded(file, content);
    // Reaching the end before the bound sets eofbit and failbit, which is the normal case, so
    // bad() is what tells a read error.
    if (file.is_open() && !file.bad()) return true;
    const int reason = file.is_open() ? errno : unopened;
    const std::string broken = reason == ENOENT || reason == ENOTDIR ? BrokenPath(config, dos.CurrentDirectory()) : "";
    err << "hueza: "
        << (!broken.empty()       ? broken
            : S_ISDIR(st.st_mode) ? ShownName(config) + ": " + Tr("cannot be read: %s", Tr("is a directory"))
            : reason != 0         ? ShownName(config) + ": " + Tr("cannot be read: %s", SystemError(reason))
                                  : ShownName(config) + ": " + Tr("cannot be read"))
        << '\n';
    return false;
}

}  // namespace

bool ReadConfigText(const std::string& config, const HostDos& dos, BatchStreams streams, const std::string& left,
                    std::string& content) {
    if (config == "-") {
        if (streams.inputClosed) {
            streams.err << "hueza: " << Tr("standard input") << ": " << Tr("is closed; ") << left;
            return false;
        }
        ReadBounded(streams.in, content);
    } else if (!ReadConfigFile(config, dos, streams.err, content)) {
        return false;
    }
    if (content.size() > ConfigLargest) {
        streams.err << "hueza: " << (config == "-" ? Tr("standard input") : ShownName(config)) << ": "
                    << Tr("longer than 64 KB, which no QK.CFG is; ") << left;
        return false;
    }
    return true;
}

}  // namespace hueza
