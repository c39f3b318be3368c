// The DOS services carried out on the host: files with DOS error numbers, date and time stamps,
// paths, free space and child programs. The files themselves are any DosFiles: the host's by
// default, a disk image's, or the tests' that fail on demand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"
#include "platform/files/DosFiles.h"
#include "platform/files/HostFiles.h"

namespace hueza {

class HostDos {
public:
    explicit HostDos(std::string currentDirectory, DosFiles& files = HostFiles::Shared());

    // Relative paths are taken from this directory, as DOS takes them from its current one.
    const std::string& CurrentDirectory() const { return currentDirectory_; }

    FileHandle Open(std::string_view path);
    FileHandle Append(std::string_view path);
    FileHandle Create(std::string_view path);
    FileHandle CreateNew(std::string_view path);
    bool Delete(std::string_view path);
    bool Replace(std::string_view from, std::string_view to);
    bool Seek(FileHandle file, uint32_t offset);
    uint16_t Read(FileHandle file, uint8_t* buffer, uint16_t size);
    uint16_t Write(FileHandle file, const uint8_t* buffer, uint16_t size);
    void Close(FileHandle file);
    bool GetStamp(FileHandle file, FileStamp& stamp);
    bool SetStamp(FileHandle file, const FileStamp& stamp);
    bool Length(FileHandle file, uint32_t& length);
    // What stands at the path, as the files look at it; no DOS error is kept.
    FileResult Look(std::string_view path, DosFiles::Looked& looked) const;
    // One file by its device and inode, so a link or another spelling of the name is seen through.
    bool SameFile(std::string_view one, std::string_view other) const;
    uint16_t TakeError();
    // The host's own reason (an errno value) for the latest failure, which TakeError leaves, so that
    // a script mode can say it in the host's words; 0 after ForgetHostError, and for a failure the
    // host did not give (a disk image's).
    int LastHostError() const { return last_.hostError; }
    void ForgetHostError() { last_ = {}; }
    // The latest failure whole, as the files answered it: its kind, the host's errno, the
    // volume's line; done after ForgetHostError.
    const FileResult& LastFailure() const { return last_; }
    size_t OpenFileCount() const;
    bool ShiftJisNames() const { return files_.ShiftJisNames(); }

    std::string Resolve(std::string_view path) const;  // made absolute, not normalised
    std::string Expand(std::string_view path) const;   // absolute, its directory resolved
    int32_t FreeBytes(std::string_view directory) const;
    // Runs a program with its arguments and waits for it: its exit status, 127 when it could not
    // be started, 128 + the signal that ended it.
    int Run(const std::string& program, const std::vector<std::string>& args);
    // Where no child may run (the files are a disk image's, which a host program cannot see): the
    // line the console shows instead; empty when children run.
    void RefuseChildren(std::string why) { childrenRefused_ = std::move(why); }
    const std::string& ChildrenRefused() const { return childrenRefused_; }

    static uint16_t DosError(FileFailure failure, bool writing);

private:
    bool MayOpen(std::string_view path);
    FileHandle HandleFor(DosFiles::Id fd);
    FileHandle OpenWith(std::string_view path, DosFiles::Open how);
    DosFiles::Id Fd(FileHandle file);
    void Fail(const FileResult& result, bool writing = false);
    void Fail(FileFailure failure, bool writing = false);

    std::string currentDirectory_;
    DosFiles& files_;
    std::vector<DosFiles::Id> fds_;  // by handle; negative when the handle is free
    uint16_t error_ = 0;
    FileResult last_;
    std::string childrenRefused_;
};

}  // namespace hueza
