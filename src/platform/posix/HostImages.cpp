#include "platform/posix/HostImages.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/pc98/CodePage.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

namespace {

struct Mount {
    std::string source, point;
};

// A field of the mount tables, whose blank, tab, newline and backslash are written \ooo.
std::string Unescaped(const std::string& field) {
    std::string plain;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            plain.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(field[i]);
        }
    }
    return plain;
}

// Where the device or one of its partitions is mounted, by device number: a partition is a
// device whose place under /sys lies inside the disk's. Nothing when none is.
std::optional<Mount> MountOf(dev_t disk) {
    const auto place = [](dev_t device) {
        std::error_code none;
        return std::filesystem::canonical(
                   "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)), none)
            .string();
    };
    const std::string whole = place(disk);
    const auto onDisk = [&](dev_t device) {
        return device == disk || (!whole.empty() && place(device).starts_with(whole + "/"));
    };
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point, type, source;
        fields >> id >> parent >> number >> root >> point;
        unsigned int high = 0, low = 0;
        const size_t rest = line.find(" - ");
        if (std::sscanf(number.c_str(), "%u:%u", &high, &low) != 2 || rest == std::string::npos) continue;
        std::istringstream(line.substr(rest + 3)) >> type >> source;
        if (onDisk(makedev(high, low))) return Mount{Unescaped(source), Unescaped(point)};
    }
    if (info.is_open()) return std::nullopt;
    std::ifstream mounts("/proc/mounts");  // no mountinfo: the mounted device's node tells its number
    for (std::string source, point, rest; mounts >> source >> point && std::getline(mounts, rest);) {
        struct stat st {};
        if (::stat(Unescaped(source).c_str(), &st) == 0 && S_ISBLK(st.st_mode) && onDisk(st.st_rdev))
            return Mount{Unescaped(source), Unescaped(point)};
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, std::string& error) {
    struct stat st {};
    const bool device = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    if (device) {
        if (const std::optional<Mount> mount = MountOf(st.st_rdev)) {
            error = Tr("it is mounted (%s on %s); unmount it (umount), then run hueza again", ShownName(mount->source),
                       ShownName(mount->point));
            return nullptr;
        }
    }
    // A device is taken only where nothing else holds it: no mount, no other exclusive opener.
    const int exclusive = device ? O_EXCL : 0;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | exclusive);
    std::string readOnly;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        readOnly = errno == EROFS ? Tr("its file system is mounted read-only")
                                  : Tr("it may not be written: %s", SystemError(errno));
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | exclusive);
    }
    if (fd < 0) {
        error = device && errno == EBUSY ? Tr("the device is in use (mounted, or held by another program)")
                                         : SystemError(errno);
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (device && S_ISBLK(st.st_mode)))) {
        error = Tr("not a plain file");
        ::close(fd);
        return nullptr;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    int deviceReadOnly = 0;
    if (device && (::ioctl(fd, BLKGETSIZE64, &size) != 0 || ::ioctl(fd, BLKROGET, &deviceReadOnly) != 0)) {
        error = Tr("its size cannot be read: %s", SystemError(errno));
        ::close(fd);
        return nullptr;
    }
    if (deviceReadOnly != 0) readOnly = Tr("the device is read-only (a write-protect switch, or set so)");
    // root's open does not look at the mode: a read-only image stays read-only for it too.
    if (readOnly.empty() && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) readOnly = Tr("its mode is read-only");
    std::unique_ptr<ImageFile> file(new ImageFile(fd, path));
    file->readOnly_ = readOnly;
    file->size_ = size;
    file->device_ = st.st_dev;
    file->inode_ = st.st_ino;
    file->blockDevice_ = device;
    file->deviceNumber_ = st.st_rdev;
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

bool ImageFile::SameNode(const struct stat& st) const {
    if (blockDevice_) return S_ISBLK(st.st_mode) && st.st_rdev == deviceNumber_;
    return st.st_dev == device_ && st.st_ino == inode_;
}

bool ImageFile::IsFile(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && SameNode(st);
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
    if (::stat(path_.c_str(), &st) != 0 || !SameNode(st)) return FileFailure::Replaced;
    if (blockDevice_) return FileFailure::None;  // its node keeps no time of writing; O_EXCL keeps mounts off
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
    // On the card before HUEZA says saved: the reader may be pulled out the moment after.
    if (blockDevice_ && ::fsync(fd_) != 0) return FileFailure::Io;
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
    if (S_ISBLK(st.st_mode)) return Found::Device;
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
