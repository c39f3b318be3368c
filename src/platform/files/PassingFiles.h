// DosFiles that hand every call to other files, for a wrapper to override the few it changes.
#pragma once

#include "platform/files/DosFiles.h"

namespace hueza {

// Every call passed on to other files: the ground for files that change or watch a few of them.
class PassingFiles : public DosFiles {
public:
    explicit PassingFiles(DosFiles& files) : files_(files) {}

    Opened OpenFile(std::string_view path, Open how) override { return files_.OpenFile(path, how); }
    Moved Read(Id file, uint8_t* buffer, size_t size) override { return files_.Read(file, buffer, size); }
    Moved Write(Id file, const uint8_t* buffer, size_t size) override { return files_.Write(file, buffer, size); }
    FileResult Seek(Id file, int64_t offset, From from) override { return files_.Seek(file, offset, from); }
    FileResult EndHere(Id file) override { return files_.EndHere(file); }
    FileResult Close(Id file) override { return files_.Close(file); }
    FileResult Lock(Id file) override { return files_.Lock(file); }
    FileResult Length(Id file, uint64_t& length) override { return files_.Length(file, length); }
    FileResult GetStamp(Id file, FileStamp& stamp) override { return files_.GetStamp(file, stamp); }
    FileResult SetStamp(Id file, const FileStamp& stamp) override { return files_.SetStamp(file, stamp); }
    FileResult Attributes(std::string_view path, uint8_t& attributes) override {
        return files_.Attributes(path, attributes);
    }
    FileResult Delete(std::string_view path) override { return files_.Delete(path); }
    FileResult Replace(std::string_view from, std::string_view to) override { return files_.Replace(from, to); }
    FileResult Search(std::string_view directory, std::vector<Entry>& entries) override {
        return files_.Search(directory, entries);
    }
    bool SameFile(std::string_view one, std::string_view other) override { return files_.SameFile(one, other); }
    int64_t FreeBytes(std::string_view directory) override { return files_.FreeBytes(directory); }
    bool ShiftJisNames() const override { return files_.ShiftJisNames(); }

protected:
    DosFiles& files_;
};

}  // namespace hueza
