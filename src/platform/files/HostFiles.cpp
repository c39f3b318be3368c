/*
 * Carries out the file interface on the host's file system through POSIX calls. OpenFile does the
 * checking and hands out the raw descriptor as the Id; the other methods use that descriptor
 * directly until Close gives it up. A failed call's errno goes through HostFailure, which keeps
 * the number beside the kind, so it must be read before another call can change it. Paths arrive
 * as string_views and are copied to get the terminating zero the system calls need.
 */
#include "platform/files/HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace hueza {

namespace {

// DOS refuses a read-write open of a read-only file, and a directory, FIFO or device is never a target.
bool IsWritableFile(int fd) {
    struct stat st {};
    // Looks at the mode bits, not at what this process may do: root can open a 0444 file
    // read-write, yet 0444 & 0222 is 0 and it is refused. Asking the descriptor rather than the
    // path checks the very file that was opened.
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

uint8_t AttributesOf(const struct stat& st) {
    uint8_t attributes = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= ReadOnlyAttribute;
    if (S_ISDIR(st.st_mode)) attributes |= DirectoryAttribute;
    return attributes;
}

// Kinds are coarser than errno: a quota or file size limit ends like a full disk. What lands in
// Other has no words in FailureWords, so the errno kept beside it has to tell the reason.
FileFailure KindOf(int e) {
    switch (e) {
        case 0: return FileFailure::None;
        case ENOENT: return FileFailure::NotFound;
        case ENOTDIR: return FileFailure::NotADirectory;
        case EEXIST: return FileFailure::Exists;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case ELOOP: return FileFailure::Denied;  // ELOOP: a link where none is followed
        case EROFS: return FileFailure::WriteProtected;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileFailure::NoSpace;
        case EWOULDBLOCK: return FileFailure::InUse;
        case ESTALE: return FileFailure::Changed;
        case EMFILE:
        case ENFILE: return FileFailure::TooManyOpen;
        case EBADF: return FileFailure::BadHandle;
        case ENOMEM: return FileFailure::NoMemory;
        case EIO: return FileFailure::Io;
        default: return FileFailure::Other;
    }
}

// The latest call's failure, when it failed.
FileResult Failure(bool failed) { return failed ? HostFailure(errno) : FileResult{}; }

}  // namespace

FileResult HostFailure(int errnoValue) { return {KindOf(errnoValue), errnoValue, {}}; }

HostFiles& HostFiles::Shared() {
    static HostFiles files;
    return files;
}

// Opened without blocking (a FIFO would wait for a writer), checked, and only then made blocking
// for the reads and writes. The export's names are never followed through a symbolic link: a link
// counts as no file for Append and is refused by Create, so nothing is written where it points.
DosFiles::Opened HostFiles::OpenFile(std::string_view path, Open how) {
    int flags = O_RDWR;
    switch (how) {
        case Open::Existing: break;
        // With O_APPEND each write lands at the end, wherever Seek left the position. O_NOFOLLOW
        // covers only the last part of the path; links among its directories are still followed.
        case Open::Append: flags |= O_APPEND | O_NOFOLLOW; break;
        case Open::Create: flags |= O_CREAT | O_NOFOLLOW; break;
        // O_EXCL makes the test for the name and the making one step, so of two programs racing
        // for a name only one gets it.
        case Open::CreateNew: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    const std::string full(path);
    const int fd = ::open(full.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return {-1, HostFailure(errno)};
    if (!IsWritableFile(fd)) {
        ::close(fd);
        // Reached when the umask takes the write bits: 0666 under umask 0222 becomes 0444. Left
        // behind, the empty file would make the next CreateNew fail with Exists.
        if (how == Open::CreateNew) ::unlink(full.c_str());  // just made by this open, and empty
        // A fixed EACCES, as the check can fail without setting errno, and close or unlink may
        // have changed it.
        return {-1, HostFailure(EACCES)};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, {}};
}

DosFiles::Moved HostFiles::Read(Id file, uint8_t* buffer, size_t size) {
    Moved moved;
    // One read may bring less than asked, so it repeats until the buffer is full or the file ends.
    // With 70 bytes left and 100 wanted, the count is 70 and there is no error.
    while (moved.count < size) {
        const ssize_t n = ::read(file, buffer + moved.count, size - moved.count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            moved.error = HostFailure(errno);
            break;
        }
        if (n == 0) break;
        moved.count += static_cast<size_t>(n);
    }
    return moved;
}

DosFiles::Moved HostFiles::Write(Id file, const uint8_t* buffer, size_t size) {
    Moved moved;
    while (moved.count < size) {
        const ssize_t n = ::write(file, buffer + moved.count, size - moved.count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno and would repeat forever, so it ends as a full
            // disk. Bytes already written stay in the count.
            moved.error = HostFailure(n < 0 ? errno : ENOSPC);
            break;
        }
        moved.count += static_cast<size_t>(n);
    }
    return moved;
}

FileResult HostFiles::Seek(Id file, int64_t offset, From from) {
    return Failure(::lseek(file, static_cast<off_t>(offset), from == From::Start ? SEEK_SET : SEEK_CUR) < 0);
}

// At position 0 this empties the file; beyond the old end it lengthens it with zero bytes. The
// position itself stays.
FileResult HostFiles::EndHere(Id file) {
    const off_t at = ::lseek(file, 0, SEEK_CUR);
    return Failure(at < 0 || ::ftruncate(file, at) != 0);
}

FileResult HostFiles::Close(Id file) { return Failure(::close(file) != 0); }

FileResult HostFiles::GetStamp(Id file, FileStamp& stamp) {
    struct stat st {};
    if (::fstat(file, &st) != 0) return HostFailure(errno);
    stamp.seconds = static_cast<uint64_t>(st.st_mtim.tv_sec);
    stamp.fraction = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    return {};
}

FileResult HostFiles::SetStamp(Id file, const FileStamp& stamp) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // futimens takes the access time first, then the modification time; UTIME_OMIT leaves the
    // first as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.seconds);
    times[1].tv_nsec = static_cast<long>(stamp.fraction);
    return Failure(::futimens(file, times) != 0);
}

FileResult HostFiles::Look(std::string_view path, Looked& looked) {
    struct stat st {};
    // lstat describes a link itself, so one whose target is gone is still a Link, not NotFound.
    if (::lstat(std::string(path).c_str(), &st) != 0) return HostFailure(errno);
    using Kind = Looked::Kind;
    looked.kind = S_ISREG(st.st_mode)   ? Kind::File
                  : S_ISDIR(st.st_mode) ? Kind::Directory
                  : S_ISLNK(st.st_mode) ? Kind::Link
                                        : Kind::Other;
    looked.attributes = AttributesOf(st);
    return {};
}

FileResult HostFiles::Delete(std::string_view path) { return Failure(::unlink(std::string(path).c_str()) != 0); }

// rename() swaps the names in one step; the file taking the place keeps the old one's permissions.
FileResult HostFiles::Replace(std::string_view from, std::string_view to) {
    const std::string source(from), destination(to);
    struct stat st {};
    // Done before the rename, so the new file never stands at the destination with other
    // permissions. The mask drops the file type bits: 0100644 becomes 0644. A failed chmod does
    // not stop the replacement.
    if (::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(source.c_str(), st.st_mode & 07777);
    return Failure(::rename(source.c_str(), destination.c_str()) != 0);
}

FileResult HostFiles::Search(std::string_view directory, std::vector<Entry>& entries) {
    const std::string dir(directory);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return HostFailure(errno);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        std::string full = dir;
        full += '/';
        full += name;
        struct stat st {};
        // Unlike Look, stat follows links: a link is listed with its target's size and attributes,
        // and one leading nowhere is left out.
        if (name == "." || name == ".." || ::stat(full.c_str(), &st) != 0) continue;
        entries.push_back({name, AttributesOf(st), static_cast<uint64_t>(st.st_size)});
    }
    ::closedir(d);
    return {};
}

int64_t HostFiles::FreeBytes(std::string_view directory) {
    struct statvfs vfs {};
    if (::statvfs(std::string(directory).c_str(), &vfs) != 0) return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    // Capped because a larger value would turn negative in the cast, and negative means unknown.
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

// Does not wait: a lock held elsewhere gives EWOULDBLOCK, hence InUse. flock binds only programs
// that ask for it too.
FileResult HostFiles::Lock(Id file) { return Failure(::flock(file, LOCK_EX | LOCK_NB) != 0); }

FileResult HostFiles::Length(Id file, uint64_t& length) {
    struct stat st {};
    if (::fstat(file, &st) != 0) return HostFailure(errno);
    length = static_cast<uint64_t>(st.st_size);
    return {};
}

bool HostFiles::SameFile(std::string_view one, std::string_view other) {
    const std::string a(one), b(other);
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one file system, so the device must match as well. Hard
    // links to one file count as the same.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace hueza
