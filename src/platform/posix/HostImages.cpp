#include "platform/posix/HostImages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/pc98/CodePage.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string readOnly;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        readOnly = errno == EROFS ? Tr("its file system is mounted read-only")
                                  : Tr("it may not be written: %s", SystemError(errno));
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        error = SystemError(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = Tr("not a plain file");
        ::close(fd);
        return nullptr;
    }
    // root's open does not look at the mode: a read-only image stays read-only for it too.
    if (readOnly.empty() && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) readOnly = Tr("its mode is read-only");
    std::unique_ptr<ImageFile> file(new ImageFile(fd, path));
    file->readOnly_ = readOnly;
    file->size_ = static_cast<uint64_t>(st.st_size);
    file->device_ = st.st_dev;
    file->inode_ = st.st_ino;
    file->seconds_ = st.st_mtim.tv_sec;
    file->nanoseconds_ = st.st_mtim.tv_nsec;
    return file;
}

ImageFile::~ImageFile() { ::close(fd_); }

FileFailure ImageFile::Read(uint64_t offset, std::span<uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return FileFailure::Io;
        done += static_cast<size_t>(n);
    }
    return FileFailure::None;
}

bool ImageFile::IsFile(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

// Another program (an emulator with the image mounted) may have written it since HUEZA read it,
// or put another file at its path (a copy renamed over it): then what HUEZA knows of its FAT and
// directories is old, or the save would go into a file nobody sees, and nothing more is written.
FileFailure ImageFile::Unchanged() const {
    struct stat st {};
    const auto same = [this](const struct stat& now) {
        return now.st_dev == device_ && now.st_ino == inode_ && static_cast<uint64_t>(now.st_size) == size_ &&
               now.st_mtim.tv_sec == seconds_ && now.st_mtim.tv_nsec == nanoseconds_;
    };
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) return FileFailure::Replaced;
    return same(st) && ::fstat(fd_, &st) == 0 && same(st) ? FileFailure::None : FileFailure::Changed;
}

FileFailure ImageFile::MayWrite() { return readOnly_.empty() ? Unchanged() : FileFailure::WriteProtected; }

FileFailure ImageFile::Write(uint64_t offset, std::span<const uint8_t> bytes) {
    if (const FileFailure refused = MayWrite(); Failed(refused)) return refused;
    if (offset + bytes.size() > size_) return FileFailure::Io;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) return FileFailure::NoSpace;
        if (n <= 0) return FileFailure::Io;
        done += static_cast<size_t>(n);
    }
    struct stat st {};  // HUEZA's own write is no change from outside
    if (::fstat(fd_, &st) == 0) {
        seconds_ = st.st_mtim.tv_sec;
        nanoseconds_ = st.st_mtim.tv_nsec;
    }
    return FileFailure::None;
}

// One lock on the image file for the time the target is open for a save, against another HUEZA.
FileFailure ImageFile::Lock() {
    if (locks_ == 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? FileFailure::InUse : FileFailure::Other;
    ++locks_;
    return FileFailure::None;
}

void ImageFile::Unlock() {
    if (locks_ > 0 && --locks_ == 0) ::flock(fd_, LOCK_UN);
}

disk::ImageSource::Found HostImages::Look(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Found::None;
    return S_ISREG(st.st_mode) ? Found::File : Found::Other;
}

std::unique_ptr<disk::ImageBytes> HostImages::Open(const std::string& path, std::string& error) {
    return ImageFile::Open(path, error);
}

std::string HostImages::VolumeSpelling(const std::string& typed) { return Utf8ToSjis(typed).value_or(typed); }

// The local time counted as if it were UTC, as the volume's stamps are.
disk::DosStamp HostImages::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return disk::VolumeFiles::ToDosStamp({static_cast<uint64_t>(now + local.tm_gmtoff), 0});
}

}  // namespace hueza
