// The stand-in DOS's files inside a FAT volume of a disk image, so that the editor's save and [F]
// run on an image as they run on the host's files. Paths are the volume's ("/QK98/QK98.COM").
// An existing file is written only in place, along its own chain, and its directory entry is
// never touched (its date stays, as DOS's set-the-stamp-back leaves it); a created file is held
// in memory until its close and then written as a new file of the directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/Fat.h"
#include "platform/files/DosFiles.h"

namespace hueza::disk {

// What the holder of the image adds around a write: the look at whether it may be written at all
// (read-only, changed since it was opened), and a lock held while the target is open.
class ImageGuard {
public:
    virtual ~ImageGuard() = default;
    // None, or what refuses every write: WriteProtected (a read-only image), Changed.
    virtual FileFailure MayWrite() = 0;
    // None, or InUse where another holds the lock.
    virtual FileFailure Lock() = 0;
    virtual void Unlock() = 0;
};

class VolumeFiles final : public DosFiles {
public:
    // now gives the time of writing for a created file's entry.
    VolumeFiles(Volume& volume, ImageGuard* guard, std::function<DosStamp()> now);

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
    bool ShiftJisNames() const override { return true; }

    // A DOS stamp as the host's seconds and back (the local time counted as if it were UTC).
    static FileStamp ToFileStamp(DosStamp stamp);
    static DosStamp ToDosStamp(const FileStamp& stamp);
    // The path made absolute and plain: either slash, "." and ".." taken out.
    static std::string Normal(std::string_view path);
    // A plain path's directory, "/" for the root's files.
    static std::string Parent(std::string_view path);

private:
    struct OpenFileState {
        std::string directory, name;  // name as given, for a created file
        disk::Entry entry;            // an existing file's
        bool created = false;
        bool appended = false;  // created from an existing file, to add to
        bool changed = false;   // a created file's bytes written or cut
        bool locked = false;
        std::vector<uint8_t> bytes;  // an existing file's as the disk holds it; a created one's so far
        uint64_t position = 0;
        DosStamp stamp{};
    };
    OpenFileState* Get(Id file);
    static FileResult Fail(const Result& result);
    FileResult Find(std::string_view path, disk::Entry& entry);
    FileResult MayWrite() const;
    FileFailure Refusal(const OpenFileState& state, Open how, const disk::Entry* existing) const;
    Id Keep(std::unique_ptr<OpenFileState> state);
    static uint8_t DosAttributes(const disk::Entry& entry);

    Volume& volume_;
    ImageGuard* guard_;
    std::function<DosStamp()> now_;
    std::vector<std::unique_ptr<OpenFileState>> files_;
};

}  // namespace hueza::disk
