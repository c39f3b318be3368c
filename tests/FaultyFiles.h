// The files under the stand-in DOS failing as a test asks, to prove the program's handling of
// failures no real disk gives on demand: a DosFiles that passes every call on to another one.
#pragma once

#include "platform/files/HostFiles.h"
#include "platform/files/PassingFiles.h"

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
