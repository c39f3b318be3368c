/*
 * Offers DOS-style file calls on top of POSIX ones, with small integer handles, 16-bit transfer
 * sizes and DOS error codes. A path is made absolute against a stored directory, opened and
 * checked, and its descriptor goes into a table whose index is the handle used by later calls. A
 * failure is kept as a DOS code in one slot until TakeError collects it, so a caller that gets a
 * short count has to ask there whether anything went wrong. A fault plan can make opens, transfers
 * and closes fail on purpose and can replace the free-space figure.
 */
#include "platform/host/HostDos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace hueza {

// The directory is kept as text and put before relative paths; the working directory of the
// process is left alone.
HostDos::HostDos(std::string dir) : currentDirectory_(std::move(dir)) {}

// The writing flag matters only for EIO, which becomes 29 for a write and 30 for a read. An errno
// without a case of its own becomes 31.
uint16_t HostDos::DosError(int e, bool writing) {
    switch (e) {
        case 0: return 0;
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return 5;
        case ELOOP: return 5;  // a link where none is followed
        case EBADF: return 6;
        case ENOMEM: return 8;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 39;  // insufficient disk space
        case EEXIST: return FileExistsError;
        case EWOULDBLOCK: return SharingViolationError;
        case EIO: return writing ? 29 : 30;
        default: return 31;
    }
}

void HostDos::Fail(int e, bool writing) { error_ = DosError(e, writing); }

// Taking the error clears it, so a second call gives 0. A successful operation does not clear the
// slot: an error nobody took stays until a later failure replaces it.
uint16_t HostDos::TakeError() {
    const uint16_t e = error_;
    error_ = 0;
    return e;
}

size_t HostDos::OpenFileCount() const {
    size_t n = 0;
    for (int fd : fds_) n += fd >= 0 ? 1 : 0;
    return n;
}

std::string HostDos::Resolve(std::string_view path) const {
    if (!path.empty() && path[0] == '/') return std::string(path);
    return currentDirectory_ + "/" + std::string(path);
}

// The directory is resolved through the file system, links and all, so ".." after a link means
// what it means to open(); only a path whose directory does not exist is normalised as text.
std::string HostDos::Expand(std::string_view path) const {
    const std::string full = Resolve(path);
    const size_t lastSlash = full.rfind('/');
    const std::string name = full.substr(lastSlash + 1);
    // A path ending in a slash, "." or ".." has no final name to split from its directory, so it
    // goes to the text pass below.
    if (!name.empty() && name != "." && name != "..") {
        // For "/a" the last slash is at index 0 and the directory is the root; an empty string
        // would make realpath() fail.
        const std::string dir = lastSlash == 0 ? std::string("/") : full.substr(0, lastSlash);
        char real[PATH_MAX];
        if (::realpath(dir.c_str(), real) != nullptr) {
            const std::string resolved(real);
            return (resolved == "/" ? std::string() : resolved) + "/" + name;
        }
    }
    // The text pass drops empty and "." parts and lets ".." remove the part before it:
    // "/a/./b//../c" becomes "/a/c". At the root ".." has nothing to remove and is ignored.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
        const size_t slash = full.find('/', i);
        const size_t end = slash == std::string::npos ? full.size() : slash;
        const std::string part = full.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

namespace {

// DOS refuses a read-write open of a read-only file, and a directory, FIFO or device is never a target.
bool IsWritableFile(int fd) {
    // The descriptor is examined, not the name, so the file checked is the one that will be used.
    // The mode bits are needed because root can open a file read-write that has no write bit set.
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

// A name DOS could take, and an open the test's fault plan lets through.
bool HostDos::MayOpen(std::string_view path) {
    // c_str() would end at an embedded NUL, and a different, shorter name would be opened.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        Fail(ENOENT);
        return false;
    }
    // A limit of 2 lets two opens through and refuses the third. Opens are counted only while a
    // limit is set; a negative one turns the fault off.
    if (faults_.openLimit >= 0 && opens_++ >= faults_.openLimit) {
        Fail(EACCES);
        return false;
    }
    return true;
}

// The lowest free slot is used first, so a handle is valid only until its Close: after that the
// same number may stand for another file.
FileHandle HostDos::HandleFor(int fd) {
    for (size_t h = 0; h < fds_.size(); ++h) {
        if (fds_[h] < 0) {
            fds_[h] = fd;
            return static_cast<FileHandle>(h);
        }
    }
    fds_.push_back(fd);
    return static_cast<FileHandle>(fds_.size() - 1);
}

// Opened without blocking (a FIFO would wait for a writer), checked, only then emptied, and made
// blocking for the reads and writes.
FileHandle HostDos::OpenWith(std::string_view path, int flags, bool truncate) {
    if (!MayOpen(path)) return NoFile;
    const std::string full = Resolve(path);
    const int fd = ::open(full.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return NoFile;
    }
    if (!IsWritableFile(fd)) {
        ::close(fd);
        if ((flags & O_EXCL) != 0) ::unlink(full.c_str());  // just made by this open, and empty
        Fail(EACCES);
        return NoFile;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        // The close that follows may change errno, so it is saved first.
        const int e = errno;
        ::close(fd);
        Fail(e, true);
        return NoFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return HandleFor(fd);
}

// The target is opened only to be read whole or saved: the lock, held until the close, keeps two
// HUEZAs from writing it at once (a failed save's put-back would undo the other's).
FileHandle HostDos::Open(std::string_view path) {
    const FileHandle file = OpenWith(path, O_RDWR);
    if (file == NoFile) return file;
    // LOCK_NB makes a file locked elsewhere fail at once with EWOULDBLOCK, reported as
    // SharingViolationError, instead of waiting.
    if (::flock(Fd(file), LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        Close(file);
        Fail(e);
        return NoFile;
    }
    return file;
}
// The export's names are never followed through a symbolic link: a link counts as no file here
// and is refused by Create, so nothing is written where the link points.
FileHandle HostDos::Append(std::string_view path) { return OpenWith(path, O_RDWR | O_APPEND | O_NOFOLLOW); }
FileHandle HostDos::Create(std::string_view path) { return OpenWith(path, O_RDWR | O_CREAT | O_NOFOLLOW, true); }
FileHandle HostDos::CreateNew(std::string_view path) { return OpenWith(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW); }

bool HostDos::Delete(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        Fail(ENOENT);
        return false;
    }
    if (::unlink(Resolve(path).c_str()) != 0) {
        Fail(errno, true);
        return false;
    }
    return true;
}

// rename() swaps the names in one step; the file taking the place keeps the old one's permissions.
bool HostDos::Replace(std::string_view from, std::string_view to) {
    if (from.empty() || to.empty() || from.find('\0') != std::string_view::npos ||
        to.find('\0') != std::string_view::npos) {
        Fail(ENOENT);
        return false;
    }
    const std::string source = Resolve(from), destination = Resolve(to);
    struct stat st {};
    // The mode is copied before the rename, so the new file does not appear under the name with
    // other permissions. lstat() keeps a link at the destination from lending its target's mode,
    // and a failed chmod does not stop the rename.
    if (::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(source.c_str(), st.st_mode & 07777);
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        Fail(errno, true);
        return false;
    }
    return true;
}

bool HostDos::Seek(FileHandle file, uint32_t offset) {
    const int fd = Fd(file);
    if (fd < 0) return false;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        Fail(errno);
        return false;
    }
    return true;
}

// A handle that is out of range or closed sets error 6 here, so callers need only test for a
// negative result.
int HostDos::Fd(FileHandle file) {
    if (file < 0 || static_cast<size_t>(file) >= fds_.size() || fds_[static_cast<size_t>(file)] < 0) {
        Fail(EBADF);
        return -1;
    }
    return fds_[static_cast<size_t>(file)];
}

uint16_t HostDos::Read(FileHandle file, uint8_t* buffer, uint16_t size) {
    const int fd = Fd(file);
    if (fd < 0) return 0;
    if (faults_.readErrno != 0) {
        Fail(faults_.readErrno);
        return 0;
    }
    // read() may give less than was asked, so it is repeated until the buffer is full or the file
    // ends. Bytes read before an error are still counted in the result.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Fail(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<uint16_t>(done);
}

uint16_t HostDos::Write(FileHandle file, const uint8_t* buffer, uint16_t size) {
    const int fd = Fd(file);
    if (fd < 0) return 0;
    if (faults_.writeErrno != 0) {
        Fail(faults_.writeErrno, true);
        return 0;
    }
    // The position moves and the full size is reported although no byte reaches the file.
    if (faults_.dropWrites) {
        ::lseek(fd, size, SEEK_CUR);
        return size;
    }
    if (size == 0) {  // DOS: the file ends here
        // ftruncate() takes a length and ignores the position, so the position is asked for first.
        // After a Seek past the end this lengthens the file.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(fd, at) != 0) Fail(errno, true);
        return 0;
    }
    // The limit is a total across calls: with 100 left, a write of 60 passes, and the next write
    // of 60 stores 40 and fails with ENOSPC.
    size_t want = size;
    if (faults_.writeLimit >= 0 && static_cast<long>(want) > faults_.writeLimit)
        want = static_cast<size_t>(faults_.writeLimit);
    size_t done = 0;
    while (done < want) {
        const ssize_t n = ::write(fd, buffer + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC, true);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (faults_.writeLimit >= 0) {
        faults_.writeLimit -= static_cast<long>(done);
        if (done < size) Fail(ENOSPC, true);
    }
    return static_cast<uint16_t>(done);
}

void HostDos::Close(FileHandle file) {
    const int fd = Fd(file);
    if (fd < 0) return;
    // The slot is given up whatever close() returns, so the same descriptor is not closed twice.
    fds_[static_cast<size_t>(file)] = -1;
    const int rc = ::close(fd);
    if (faults_.closeErrno != 0 && closes_++ >= faults_.closesBeforeFault) {
        Fail(faults_.closeErrno, true);
    } else if (rc != 0) {
        Fail(errno, true);
    }
}

bool HostDos::GetStamp(FileHandle file, FileStamp& stamp) {
    const int fd = Fd(file);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    stamp.seconds = static_cast<uint64_t>(st.st_mtim.tv_sec);
    stamp.fraction = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    return true;
}

bool HostDos::SetStamp(FileHandle file, const FileStamp& stamp) {
    const int fd = Fd(file);
    if (fd < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.seconds);
    times[1].tv_nsec = static_cast<long>(stamp.fraction);
    if (::futimens(fd, times) != 0) {
        Fail(errno, true);
        return false;
    }
    return true;
}

// Also moves the position back to the start of the file. A size beyond 32 bits is held at
// UINT32_MAX rather than wrapping to a small number.
bool HostDos::Length(FileHandle file, uint32_t& length) {
    const int fd = Fd(file);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (fd >= 0) Fail(errno);
        return false;
    }
    length = st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    return true;
}

bool HostDos::SameFile(std::string_view one, std::string_view other) const {
    if (one.find('\0') != std::string_view::npos || other.find('\0') != std::string_view::npos) return false;
    struct stat a {
    }, b{};
    // Device and inode together identify a file, so two spellings or a link to it compare equal.
    // If either path cannot be examined the answer is false.
    return ::stat(Resolve(one).c_str(), &a) == 0 && ::stat(Resolve(other).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int32_t HostDos::FreeBytes(std::string_view directory) const {
    // In the fault plan -2 means no override, which leaves -1 free to imitate a failed query.
    if (faults_.freeBytes != -2) return static_cast<int32_t>(faults_.freeBytes);
    struct statvfs vfs {};
    const std::string dir = Resolve(directory.empty() ? std::string_view("/") : directory);
    if (::statvfs(dir.c_str(), &vfs) != 0) return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    // Without the cap, 2 GiB or more would turn negative and could be taken for the failure value
    // -1.
    return bytes > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bytes);
}

}  // namespace hueza
