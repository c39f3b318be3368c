/*
 * Finds the demo target beside the program and copies it into a newly made temporary folder. The
 * source is read whole into memory and closed before the folder is made, so a missing or
 * unreadable source leaves nothing on disk. A failure returns an empty path with its line in why;
 * on success why is left as it was and the folder stays.
 */
#include "frontdoor/Demo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/HostFiles.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

namespace {

bool IsPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string DemoTargetNear(const std::string& programDirectory) {
    // The first plain file wins. For a program in /usr/bin the second try comes out as
    // /usr/share/hueza/demo/QK98.COM.
    for (const char* relative : {"/demo/QK98.COM", "/../share/hueza/demo/QK98.COM"}) {
        std::string path = programDirectory + relative;
        if (IsPlainFile(path)) return path;
    }
    return {};
}

std::string CopyDemoTarget(const std::string& programDirectory, std::string& why) {
    const std::string original = DemoTargetNear(programDirectory);
    if (original.empty()) {
        why = "hueza: " +
              Tr("no demo target beside the program (%s or %s; the build and the package make it)",
                 programDirectory + "/demo/QK98.COM", programDirectory + "/../share/hueza/demo/QK98.COM") +
              "\n";
        return {};
    }
    const int in = ::open(original.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    std::vector<uint8_t> bytes;
    bool read = in >= 0 && ::fstat(in, &st) == 0;
    // Kept now, since the close below may overwrite errno before the message is built.
    int readError = errno;
    if (read) {
        bytes.resize(static_cast<size_t>(st.st_size));
        const DosFiles::Moved moved = HostFiles::Shared().Read(in, bytes.data(), bytes.size());
        // A short read counts as a failure, so no truncated copy is made.
        read = moved.count == bytes.size();
        if (moved.error.Failed()) readError = moved.error.hostError;
    }
    if (in >= 0) ::close(in);
    if (!read) {
        why = "hueza: " + original + ": " + Tr("cannot be read: %s", SystemError(readError)) + "\n";
        return {};
    }
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, so folder then holds
    // the real name.
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hueza-demo.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        why =
            "hueza: " +
            Tr("no new folder for the demo's copy in %s: %s", folder.substr(0, folder.rfind('/')), SystemError(errno)) +
            "\n";
        return {};
    }
    std::string copy = folder + "/QK98.COM";
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int writeError = errno;
    bool written = out >= 0;
    if (written) {
        const DosFiles::Moved moved = HostFiles::Shared().Write(out, bytes.data(), bytes.size());
        written = moved.count == bytes.size();
        writeError = moved.error.hostError;
    }
    if (out >= 0) {
        // The original's date and time, as a user's own file has one that the save keeps.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        // Set after the last write, which would move the modification time again. Both calls stand
        // left of && so that they run even after a failed write, and the descriptor is closed.
        written = ::futimens(out, times) == 0 && written;
        written = ::close(out) == 0 && written;
    }
    if (!written) {
        // The file is removed first, as rmdir takes only an empty folder.
        why = "hueza: " + copy + ": " + Tr("the demo's copy cannot be written: %s", SystemError(writeError)) + "\n";
        ::unlink(copy.c_str());
        ::rmdir(folder.c_str());
        return {};
    }
    return copy;
}

}  // namespace hueza
