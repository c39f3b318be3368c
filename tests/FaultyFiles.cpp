#include "FaultyFiles.h"

#include <algorithm>
#include <cerrno>

namespace hueza::test {

DosFiles::Opened FaultyFiles::OpenFile(std::string_view path, Open how) {
    if (faults_.openLimit >= 0 && opens_++ >= faults_.openLimit) return {-1, HostFailure(EACCES)};
    Opened opened = files_.OpenFile(path, how);
    std::erase(dropped_, opened.id);
    return opened;
}

DosFiles::Moved FaultyFiles::Read(Id file, uint8_t* buffer, size_t size) {
    if (faults_.readErrno != 0) return {0, HostFailure(faults_.readErrno)};
    return files_.Read(file, buffer, size);
}

DosFiles::Moved FaultyFiles::Write(Id file, const uint8_t* buffer, size_t size) {
    if (faults_.writeErrno != 0) return {0, HostFailure(faults_.writeErrno)};
    if (faults_.dropWrites) {
        files_.Seek(file, static_cast<int64_t>(size), From::Current);
        dropped_.push_back(file);
        return {size, {}};
    }
    size_t want = size;
    if (faults_.writeLimit >= 0) want = std::min(want, static_cast<size_t>(faults_.writeLimit));
    Moved written = files_.Write(file, buffer, want);
    if (faults_.writeLimit >= 0) {
        faults_.writeLimit -= static_cast<long>(written.count);
        if (written.count < size) written.error = HostFailure(ENOSPC);
    }
    return written;
}

// A created file is still emptied at its open; a cut after dropped writes is dropped with them.
FileResult FaultyFiles::EndHere(Id file) {
    if (faults_.dropWrites && std::find(dropped_.begin(), dropped_.end(), file) != dropped_.end()) return {};
    return files_.EndHere(file);
}

// The file is closed whatever the fault, as a DOS that fails its close still frees the handle.
FileResult FaultyFiles::Close(Id file) {
    FileResult e = files_.Close(file);
    std::erase(dropped_, file);
    if (faults_.closeErrno != 0 && closes_++ >= faults_.closesBeforeFault) return HostFailure(faults_.closeErrno);
    return e;
}

int64_t FaultyFiles::FreeBytes(std::string_view directory) {
    if (faults_.freeBytes != -2) return faults_.freeBytes;
    return files_.FreeBytes(directory);
}

}  // namespace hueza::test
