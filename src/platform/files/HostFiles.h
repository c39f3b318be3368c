// The host's file system under the stand-in DOS (and, in the browser, the page's memory file system).
#pragma once

#include "platform/files/DosFiles.h"

namespace hueza {

// The kind of the host's errno, the errno kept for the host's own words; done for 0.
FileResult HostFailure(int errnoValue);

class HostFiles final : public DosFiles {
public:
    // It keeps no state of its own, so one serves every HostDos.
    static HostFiles& Shared();

    Opened OpenFile(std::string_view path, Open how) override;
    Moved Read(Id file, uint8_t* buffer, size_t size) override;
    Moved Write(Id file, const uint8_t* buffer, size_t size) override;
    FileResult Seek(Id file, int64_t offset, From from) override;
    FileResult EndHere(Id file) override;
    FileResult Close(Id file) override;
    FileResult Lock(Id file) override;
    FileResult Length(Id file, uint64_t& length) override;
    FileResult GetStamp(Id file, FileStamp& stamp) override;
    FileResult SetStamp(Id file, const FileStamp& stamp) override;
    FileResult Look(std::string_view path, Looked& looked) override;
    FileResult Delete(std::string_view path) override;
    FileResult Replace(std::string_view from, std::string_view to) override;
    FileResult Search(std::string_view directory, std::vector<Entry>& entries) override;
    bool SameFile(std::string_view one, std::string_view other) override;
    int64_t FreeBytes(std::string_view directory) override;
};

}  // namespace hueza
