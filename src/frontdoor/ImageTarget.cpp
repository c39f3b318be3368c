#include "frontdoor/ImageTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "disk/Search.h"
#include "frontdoor/CommandLine.h"
#include "platform/pc98/CodePage.h"

namespace hueza {

namespace {

constexpr std::string_view Hint = " (hueza --help shows the forms of FILE)\n";

// The names an image goes by; a file of one that is not understood is said to be so.
bool ImageName(std::string_view name) {
    // The text after the last dot is lowered and compared whole: DISK.HDI gives hdi and matches,
    // disk.hdi.bak gives bak and does not.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* known : {"hdi", "nhd", "hdm", "d88", "d98", "fdi", "img"})
        if (ext == known) return true;
    return false;
}

// The entry's own spelling of each directory on the way, so that every later look finds it.
bool StoredPath(const disk::Volume& volume, const std::string& path, std::string& stored) {
    stored.clear();
    std::string at = "/";
    size_t from = 1;
    while (from <= path.size()) {
        // For /dos/qk98.com, 13 characters long, from goes 1, 5, 14: the first search stops at 4,
        // the second finds no slash and min turns npos into 13, and 14 ends the loop. A doubled
        // slash gives an empty part, which is skipped.
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string part = path.substr(from, slash - from);
        from = slash + 1;
        if (part.empty()) continue;
        std::vector<disk::Entry> entries;
        if (!volume.List(at, entries)) return false;
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&part](const disk::Entry& e) { return disk::SameDosName(e.name, part); });
        if (it == entries.end()) return false;
        stored += "/" + it->name;
        at = stored;
    }
    if (stored.empty()) stored.push_back('/');  // not = "/": optimising g++ 12 warns of an overlap there (-Wrestrict)
    return true;
}

// The volume's Shift-JIS names as the host's command line takes them, in UTF-8, where they come
// back to the same bytes; else the bytes, which ShownName writes as \xNN.
std::string FromVolume(const std::string& sjis) {
    std::string utf8 = SjisToUtf8(sjis);
    return Utf8ToSjis(utf8) == sjis ? utf8 : sjis;
}

std::string HostSpelling(disk::ImagePath path) {
    path.path = FromVolume(path.path);
    return disk::JoinImagePath(path);
}

disk::DosStamp LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The date has seven bits for the year, 0 to 127 after 1980; a host clock outside that range
    // is held to the nearer end.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // 15 March 2024, 13:45:30 gives 44 << 9 | 3 << 5 | 15 = 0x586F and 13 << 11 | 45 << 5 | 15 =
    // 0x6DAF; seconds are kept in steps of two.
    return {static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday),
            static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2)};
}

}  // namespace

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, const std::string& shown, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string readOnly;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        readOnly = errno == EROFS ? "its file system is mounted read-only"
                                  : "it may not be written: " + std::string(std::strerror(errno));
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a plain file";
        ::close(fd);
        return nullptr;
    }
    // root's open does not look at the mode: a read-only image stays read-only for it too.
    if (readOnly.empty() && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) readOnly = "its mode is read-only";
    std::unique_ptr<ImageFile> file(new ImageFile(fd, path, shown));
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
bool ImageFile::Unchanged() {
    struct stat st {};
    const auto same = [this](const struct stat& now) {
        return now.st_dev == device_ && now.st_ino == inode_ && static_cast<uint64_t>(now.st_size) == size_ &&
               now.st_mtim.tv_sec == seconds_ && now.st_mtim.tv_nsec == nanoseconds_;
    };
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
        problem_ = "hueza: the image at " + shown_ + " is no longer the one that was read; nothing was written\n";
        return false;
    }
    if (same(st) && ::fstat(fd_, &st) == 0 && same(st)) return true;
    problem_ = "hueza: " + shown_ +
               ": changed since HUEZA opened it (another program or an emulator writing it); nothing was written\n";
    return false;
}

FileFailure ImageFile::MayWrite() {
    if (!readOnly_.empty()) {
        problem_ = "hueza: " + shown_ + ": the image is read-only (" + readOnly_ + "); nothing was written\n";
        return FileFailure::WriteProtected;
    }
    return Unchanged() ? FileFailure::None : FileFailure::Changed;
}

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

TargetRead ImageTarget::Read(TargetAccess access) const {
    TargetRead result;
    const bool forWriting = access == TargetAccess::ReadWrite;
    const std::string head = "hueza: " + ShownName(shown) + ": ";
    // Refusals that need no content come first, from the host file to the image's flag to the
    // directory entry. They concern ReadWrite alone, so a read-only image can still be read.
    if (forWriting && !file->ReadOnly().empty()) {
        result.refusal = head + "the image is read-only (" + file->ReadOnly() + "); HUEZA saves into it\n";
    } else if (forWriting && image->WriteProtected()) {
        result.refusal = head + "the image is write-protected (its D88 flag)\n";
    } else if (forWriting && (entry.attributes & disk::Entry::ReadOnly) != 0) {
        result.refusal = head + "is read-only in the image; HUEZA saves into it\n";
    }
    if (result.Refused()) return result;
    std::vector<uint8_t> content;
    if (const disk::Result read = volume->ReadFile(entry, content); !read) {
        result.refusal = head + ShownName(read.error) + "\n";
        return result;
    }
    // The whole file is read, but no more than result.read.bytes holds is kept. fileLength carries
    // the full size from the entry, so a longer file can be told from one that fitted.
    result.read.length = static_cast<uint16_t>(std::min(content.size(), result.read.bytes.size()));
    std::copy_n(content.begin(), result.read.length, result.read.bytes.begin());
    result.read.fileLength = entry.size;
    result.refusal = ContentRefusal(shown, result.read);
    return result;
}

std::string ImageTarget::Problem() const {
    if (file && !file->Problem().empty()) return file->Problem();
    // Damage is found before the first byte is written, and the write refused whole.
    if (files && files->ProblemKind() == FileFailure::Broken)
        return "hueza: " + ShownName(shown) + ": " + ShownName(files->Problem()) + "; nothing was written\n";
    return {};
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): left for the front door's reshaping.
ImageOpen OpenImageTarget(const std::string& file, const std::string& directory, ImageTarget& target,
                          std::string& message, std::string& listing) {
    const auto full = [&directory](const std::string& name) {
        return name.starts_with("/") ? name : directory + "/" + name;
    };
    struct stat st {};
    std::optional<disk::ImagePath> named;
    if (::stat(full(file).c_str(), &st) != 0) {  // a host file of the whole name is that file
        named = disk::SplitImagePath(file);
        if (!named || ::stat(full(named->image).c_str(), &st) != 0) return ImageOpen::Plain;
        // Typed in UTF-8, the path is the image's Shift-JIS; bytes that are no UTF-8 are taken as they are.
        if (std::optional<std::string> sjis = Utf8ToSjis(named->path)) named->path = std::move(*sjis);
    }
    if (!S_ISREG(st.st_mode)) return ImageOpen::Plain;
    const std::string imageName = named ? named->image : file;
    const std::string shownImage = ShownName(imageName);
    std::string error;
    target.argument = file;
    target.file = ImageFile::Open(full(imageName), shownImage, error);
    if (!target.file) {
        if (!named) return ImageOpen::Plain;  // said as the plain file's refusal
        message = "hueza: " + shownImage + ": cannot be read: " + error + "\n";
        return ImageOpen::Refused;
    }
    target.image = disk::Image::Open(*target.file, imageName, error);
    if (!target.image) {
        if (!named && !ImageName(imageName)) return ImageOpen::Plain;
        message = "hueza: " + shownImage + ": not a disk image HUEZA understands: " + ShownName(error) + "\n";
        return ImageOpen::Refused;
    }
    if (!named) {
        std::vector<std::string> problems;
        const std::vector<disk::ImagePath> found =
            disk::FindTargets(*target.image, imageName, {TargetSignature, SignaturePosition - 1u}, problems);
        for (const std::string& p : problems) message += "hueza: " + shownImage + ": " + ShownName(p) + "\n";
        const std::string what = std::string(TargetSignature.substr(0, TargetSignature.size() - 1));
        if (found.empty()) {
            message += "hueza: " + shownImage + ": no " + what + " in the image" + std::string(Hint);
            return ImageOpen::Refused;
        }
        if (found.size() > 1) {
            message += "hueza: " + shownImage + ": " + std::to_string(found.size()) + " copies of " + what +
                       " in the image; name one as IMAGE::PATH:\n";
            for (const disk::ImagePath& p : found) listing += ShownName(HostSpelling(p)) + "\n";
            return ImageOpen::Refused;
        }
        named = found[0];
    }
    const disk::Result opened = disk::OpenPath(*target.image, *named, target.volume, target.entry);
    if (!opened) {
        message = "hueza: " + ShownName(file) + ": " + ShownName(FromVolume(opened.error)) + "\n";
        return ImageOpen::Refused;
    }
    if (target.entry.IsDirectory()) {
        message = "hueza: " + ShownName(file) + ": is a directory in the image\n";
        return ImageOpen::Refused;
    }
    StoredPath(*target.volume, disk::VolumeFiles::Normal(named->path), target.path);
    named->path = target.path;
    target.shown = HostSpelling(*named);
    const size_t slash = target.path.rfind('/');
    target.directory = slash == 0 ? "/" : target.path.substr(0, slash);
    target.files = std::make_unique<disk::VolumeFiles>(*target.volume, target.file.get(), LocalNow);
    target.dos = std::make_unique<HostDos>(target.directory, *target.files);
    return ImageOpen::Opened;
}

}  // namespace hueza
