/*
 * Carries out DOS-style file calls on a DosFiles store, handing out small integer handles in place
 * of the store's own ids. Paths go through Resolve, which hangs relative ones from the current
 * directory, and Fd turns a handle back into an id. Fail keeps a DOS error number for TakeError
 * and the whole result for LastFailure. A success clears neither, so a caller has to take the
 * error after a call or may later read a stale one.
 */
#include "platform/pc98/HostDos.h"

#include <climits>

#include "platform/pc98/PerPlatform.h"

namespace hueza {

// The files are held by reference, so they must outlive this object.
HostDos::HostDos(std::string currentDirectory, DosFiles& files)
    : currentDirectory_(std::move(currentDirectory)), files_(files) {}

// The writing flag matters only for the device-like failures, Io among them: 29 when writing, 30
// otherwise. The other kinds give the same number either way.
uint16_t HostDos::DosError(FileFailure failure, bool writing) {
    switch (failure) {
        case FileFailure::None: return 0;
        case FileFailure::NotFound: return 2;
        case FileFailure::NotADirectory: return 3;
        case FileFailure::TooManyOpen: return 4;
        case FileFailure::Denied:
        case FileFailure::ReadOnly:
        case FileFailure::WriteProtected: return 5;
        case FileFailure::BadHandle: return 6;
        case FileFailure::NoMemory: return 8;
        case FileFailure::NoSpace: return 39;  // insufficient disk space
        case FileFailure::Exists: return FileExistsError;
        case FileFailure::InUse: return SharingViolationError;
        case FileFailure::Broken:
        case FileFailure::Refused:
        case FileFailure::Unsupported:
        case FileFailure::Io: return writing ? 29 : 30;
        case FileFailure::Changed:
        case FileFailure::Replaced:
        case FileFailure::Other: return 31;
    }
    // Reached only by a value that none of the cases names.
    return 31;
}

// A later failure overwrites an earlier one, so where a clean-up step can fail too, the order of
// the calls decides which reason is reported.
void HostDos::Fail(const FileResult& result, bool writing) {
    error_ = DosError(result.failure, writing);
    last_ = result;
}

void HostDos::Fail(FileFailure failure, bool writing) { Fail(FileResult{failure}, writing); }

// Reading the number clears it, so a second call gives 0. The fuller result in last_ stays.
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

// Only joins the text: "a/../b" under "/work" becomes "/work/a/../b", the dots left for the file
// system to follow.
std::string HostDos::Resolve(std::string_view path) const {
    if (!path.empty() && path[0] == '/') return std::string(path);
    return currentDirectory_ + "/" + std::string(path);
}

// The directory is resolved through the file system, links and all, so ".." after a link means
// what it means to open(); only a path whose directory does not exist is normalised as text.
std::string HostDos::Expand(std::string_view path) const {
    const std::string full = Resolve(path);
    // Resolve has put a slash in every relative path and an absolute one starts with it, so the
    // search always finds one.
    const size_t lastSlash = full.rfind('/');
    const std::string name = full.substr(lastSlash + 1);
    // The last name is kept as typed, so a link there is not followed. A path ending in a slash,
    // "." or ".." has no such name and goes to the text loop below.
    if (!name.empty() && name != "." && name != "..") {
        const std::string dir = lastSlash == 0 ? std::string("/") : full.substr(0, lastSlash);
        char real[PATH_MAX];
        if (::realpath(dir.c_str(), real) != nullptr) {
            const std::string resolved(real);
            // The root is the one resolved directory that ends in a slash; emptying it gives
            // "/name" and not "//name".
            return (resolved == "/" ? std::string() : resolved) + "/" + name;
        }
    }
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes the end itself, where a trailing slash leaves one last empty part to be
    // skipped. "/x/../y/" pushes x, drops it, pushes y and comes out as "/y".
    while (i <= full.size()) {
        const size_t slash = full.find('/', i);
        const size_t end = slash == std::string::npos ? full.size() : slash;
        const std::string part = full.substr(i, end - i);
        if (part == "..") {
            // A ".." at the root stays at the root.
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

// A name DOS could take.
bool HostDos::MayOpen(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        Fail(FileFailure::NotFound);
        return false;
    }
    return true;
}

// The lowest free slot is reused before the table grows: with ids 3, -1, 5 a new id 7 gets handle
// 1. A handle kept after its Close may therefore come to mean another file.
FileHandle HostDos::HandleFor(DosFiles::Id fd) {
    for (size_t h = 0; h < fds_.size(); ++h) {
        if (fds_[h] < 0) {
            fds_[h] = fd;
            return static_cast<FileHandle>(h);
        }
    }
    fds_.push_back(fd);
    return static_cast<FileHandle>(fds_.size() - 1);
}

// A file being created is emptied only once it has been checked.
FileHandle HostDos::OpenWith(std::string_view path, DosFiles::Open how) {
    if (!MayOpen(path)) return NoFile;
    const DosFiles::Opened opened = files_.OpenFile(Resolve(path), how);
    if (opened.id < 0) {
        Fail(opened.error);
        return NoFile;
    }
    if (how == DosFiles::Open::Create) {
        if (const FileResult e = files_.EndHere(opened.id); e.Failed()) {
            // The id has no handle yet, so it must be closed here or nothing could reach it again.
            files_.Close(opened.id);
            Fail(e, true);
            return NoFile;
        }
    }
    return HandleFor(opened.id);
}

// The target is opened only to be read whole or saved: the lock, held until the close, keeps two
// HUEZAs from writing it at once (a failed save's put-back would undo the other's).
FileHandle HostDos::Open(std::string_view path) {
    const FileHandle file = OpenWith(path, DosFiles::Open::Existing);
    if (file == NoFile) return file;
    if (const FileResult e = files_.Lock(Fd(file)); e.Failed()) {
        // Closing comes first because a failed close records its own error; the lock's reason is
        // then written over it.
        Close(file);
        Fail(e);
        return NoFile;
    }
    return file;
}
FileHandle HostDos::Append(std::string_view path) { return OpenWith(path, DosFiles::Open::Append); }
FileHandle HostDos::Create(std::string_view path) { return OpenWith(path, DosFiles::Open::Create); }
FileHandle HostDos::CreateNew(std::string_view path) { return OpenWith(path, DosFiles::Open::CreateNew); }

bool HostDos::Delete(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        Fail(FileFailure::NotFound);
        return false;
    }
    if (const FileResult e = files_.Delete(Resolve(path)); e.Failed()) {
        // The clean-up after a failed write deletes what may never have been made: that write's
        // reason is the one kept for the message.
        if (e.failure == FileFailure::NotFound) {
            // Sets only the number, going round Fail, which would overwrite last_.
            error_ = DosError(e.failure, true);
        } else {
            Fail(e, true);
        }
        return false;
    }
    return true;
}

bool HostDos::Replace(std::string_view from, std::string_view to) {
    if (from.empty() || to.empty() || from.find('\0') != std::string_view::npos ||
        to.find('\0') != std::string_view::npos) {
        Fail(FileFailure::NotFound);
        return false;
    }
    if (const FileResult e = files_.Replace(Resolve(from), Resolve(to)); e.Failed()) {
        Fail(e, true);
        return false;
    }
    return true;
}

bool HostDos::Seek(FileHandle file, uint32_t offset) {
    const int fd = Fd(file);
    // Fd has already recorded the bad handle, so here and in the other calls a negative id needs
    // no further Fail.
    if (fd < 0) return false;
    if (const FileResult e = files_.Seek(fd, offset, DosFiles::From::Start); e.Failed()) {
        Fail(e);
        return false;
    }
    return true;
}

// Refuses negative handles, those past the table and those already closed, with DOS error 6.
DosFiles::Id HostDos::Fd(FileHandle file) {
    if (file < 0 || static_cast<size_t>(file) >= fds_.size() || fds_[static_cast<size_t>(file)] < 0) {
        Fail(FileFailure::BadHandle);
        return -1;
    }
    return fds_[static_cast<size_t>(file)];
}

uint16_t HostDos::Read(FileHandle file, uint8_t* buffer, uint16_t size) {
    const DosFiles::Id fd = Fd(file);
    if (fd < 0) return 0;
    const DosFiles::Moved read = files_.Read(fd, buffer, size);
    // A transfer that fails part way still returns the bytes it moved, so the count alone does not
    // show a failure; TakeError does.
    if (read.error.Failed()) Fail(read.error);
    return static_cast<uint16_t>(read.count);
}

uint16_t HostDos::Write(FileHandle file, const uint8_t* buffer, uint16_t size) {
    const DosFiles::Id fd = Fd(file);
    if (fd < 0) return 0;
    if (size == 0) {  // DOS: the file ends here
        if (const FileResult e = files_.EndHere(fd); e.Failed()) Fail(e, true);
        // 0 is returned whether or not the cut worked; only the error tells them apart.
        return 0;
    }
    const DosFiles::Moved written = files_.Write(fd, buffer, size);
    if (written.error.Failed()) Fail(written.error, true);
    return static_cast<uint16_t>(written.count);
}

void HostDos::Close(FileHandle file) {
    const DosFiles::Id fd = Fd(file);
    if (fd < 0) return;
    // The slot is freed before the result is known, so a handle whose close fails is gone all the
    // same and a second Close reports a bad handle.
    fds_[static_cast<size_t>(file)] = -1;
    if (const FileResult e = files_.Close(fd); e.Failed()) Fail(e, true);
}

bool HostDos::GetStamp(FileHandle file, FileStamp& stamp) {
    const DosFiles::Id fd = Fd(file);
    return fd >= 0 && !files_.GetStamp(fd, stamp).Failed();
}

bool HostDos::SetStamp(FileHandle file, const FileStamp& stamp) {
    const DosFiles::Id fd = Fd(file);
    if (fd < 0) return false;
    if (const FileResult e = files_.SetStamp(fd, stamp); e.Failed()) {
        Fail(e, true);
        return false;
    }
    return true;
}

// The whole file's length, the position put back at the start as a DOS seek to the end and back would.
bool HostDos::Length(FileHandle file, uint32_t& length) {
    const int fd = Fd(file);
    uint64_t bytes = 0;
    if (fd < 0) return false;
    FileResult e = files_.Length(fd, bytes);
    // Runs only if the length was read; a failure of either step leaves the caller's length
    // untouched.
    if (!e.Failed()) e = files_.Seek(fd, 0, DosFiles::From::Start);
    if (e.Failed()) {
        Fail(e);
        return false;
    }
    // A file of 4 GiB or more is reported as 4294967295 bytes, where a plain cast would wrap to a
    // small number.
    length = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
    return true;
}

// The failure goes straight back to the caller, so the error waiting for TakeError is not
// disturbed.
FileResult HostDos::Look(std::string_view path, DosFiles::Looked& looked) const {
    if (path.empty() || path.find('\0') != std::string_view::npos) return {FileFailure::NotFound};
    return files_.Look(Resolve(path), looked);
}

bool HostDos::SameFile(std::string_view one, std::string_view other) const {
    if (one.find('\0') != std::string_view::npos || other.find('\0') != std::string_view::npos) return false;
    return files_.SameFile(Resolve(one), Resolve(other));
}

// An empty directory means the root, not the current directory. The answer is capped, so
// 3000000000 free bytes come back as 2147483647, and -1 means the amount is not known.
int32_t HostDos::FreeBytes(std::string_view directory) const {
    const int64_t bytes = files_.FreeBytes(Resolve(directory.empty() ? std::string_view("/") : directory));
    if (bytes < 0) return -1;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// The child starts in this object's current directory. The refusal set by RefuseChildren is not
// looked at here, so a caller has to ask ChildrenRefused first.
int HostDos::Run(const std::string& program, const std::vector<std::string>& args) {
    return RunChild(currentDirectory_, program, args);
}

}  // namespace hueza
