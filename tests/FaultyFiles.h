// The files under the stand-in DOS failing as a test asks, to prove the program's handling of
// failures no real disk gives on demand: a DosFiles that passes every call on to another one.
#pragma once

#include "platform/files/DosFiles.h"
#include "platform/files/HostFiles.h"

namespace hueza::test {

// Failures a test can ask for; the ...Errno ones as the host's errno, 0 for none.
struct DosFaults {
    int readErrno = 0;
    int writeErrno = 0;
    int closeErrno = 0;
    int closesBeforeFault = 0;  // closes that succeed before closeErrno applies
    long writeLimit = -1;       // bytes a write accepts before the disk is full; -1 for no limit
    int openLimit = -1;         // opens that succeed before every later one is refused; -1 for no limit
    long long freeBytes = -2;   // what free space reports instead of the truth; -2 for the truth
    bool dropWrites = false;    // writes report success and store nothing, as on a disk that drops them
};

// Every call passed on to other files: the ground for a test's files that change a few of them.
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
    FileResult Look(std::string_view path, Looked& looked) override { return files_.Look(path, looked); }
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

class FaultyFiles final : public PassingFiles {
public:
    FaultyFiles(DosFiles& files, const DosFaults& faults) : PassingFiles(files), faults_(faults) {}

    Opened OpenFile(std::string_view path, Open how) override;
    Moved Read(Id file, uint8_t* buffer, size_t size) override;
    Moved Write(Id file, const uint8_t* buffer, size_t size) override;
    FileResult EndHere(Id file) override;
    FileResult Close(Id file) override;
    int64_t FreeBytes(std::string_view directory) override;

private:
    DosFaults faults_;
    int opens_ = 0;
    int closes_ = 0;
    std::vector<Id> dropped_;  // files a dropped write went to: their end stays where it was too
};

}  // namespace hueza::test
