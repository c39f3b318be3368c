// The host's file system under the stand-in DOS (and, in the browser, the page's memory file system).
#pragma once

#include "platform/pc98/DosFiles.h"

namespace hueza {

class HostFiles final : public DosFiles {
public:
    // It keeps no state of its own, so one serves every HostDos.
    static HostFiles& Shared();

    Opened OpenFile(std::string_view path, Open how) override;
    Moved Read(Id file, uint8_t* buffer, size_t size) override;
    Moved Write(Id file, const uint8_t* buffer, size_t size) override;
    int Seek(Id file, int64_t offset, From from) override;
    int EndHere(Id file) override;
    int Close(Id file) override;
    int Lock(Id file) override;
    int Length(Id file, uint64_t& length) override;
    int GetStamp(Id file, FileStamp& stamp) override;
    int SetStamp(Id file, const FileStamp& stamp) override;
    int Attributes(std::string_view path, uint8_t& attributes) override;
    int Delete(std::string_view path) override;
    int Replace(std::string_view from, std::string_view to) override;
    int Search(std::string_view directory, std::vector<Entry>& entries) override;
    bool SameFile(std::string_view one, std::string_view other) override;
    int64_t FreeBytes(std::string_view directory) override;
};

}  // namespace hueza
