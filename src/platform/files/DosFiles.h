// The files under the stand-in DOS, as one small interface: the host's file system implements it
// (HostFiles), and a disk image's volume (disk/VolumeFiles). Paths are the ones HostDos was given,
// made absolute from its current directory; a failure is a FileResult, whose kind HostDos turns
// into the DOS error. An implementation keeps no DOS state: handles and error codes are HostDos's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Console.h"
#include "platform/files/Words.h"

namespace hueza {

// DOS file attribute bits.
inline constexpr uint8_t ReadOnlyAttribute = 0x01;
inline constexpr uint8_t VolumeLabelAttribute = 0x08;
inline constexpr uint8_t DirectoryAttribute = 0x10;
inline constexpr uint8_t ArchiveAttribute = 0x20;

// Why a step on a file failed, as each layer under the DOS tells it: the image's storage, the
// volume, the files. One kind all the way up, to the DOS error and the words the user reads.
enum class FileFailure : uint8_t {
    None,
    NotFound,        // no such file or directory
    NotADirectory,   // a file where a directory is meant
    Exists,          // the name is taken, where only a new file is to be made
    Denied,          // not a file DOS opens read-write (a directory, a device, a link), or no permission
    ReadOnly,        // the file is read-only (its attribute, its mode)
    WriteProtected,  // the disk as a whole: a read-only file system or image, the D88 flag
    NoSpace,         // the disk is full
    InUse,           // another program holds the file's lock
    Changed,         // the image was written by another since HUEZA read it
    Replaced,        // another file stands at the image's path since HUEZA read it
    Broken,          // damaged: the file system does not hold together (chains, entries, FAT copies)
    Refused,         // not a name, a file or a place the step may take
    Unsupported,     // no volume HUEZA can take
    TooManyOpen,
    BadHandle,
    NoMemory,
    Io,     // input/output: the bytes could not be read or written
    Other,  // a reason of the host's that has no kind here; its errno tells it
};

constexpr bool Failed(FileFailure failure) { return failure != FileFailure::None; }

// The words a message gives the kind; empty for none, and for the host's own reasons, which its
// errno words.
constexpr std::string_view FailureWords(FileFailure failure) {
    switch (failure) {
        case FileFailure::NotFound: return "no such file or directory";
        case FileFailure::NotADirectory: return "not a directory";
        case FileFailure::Exists: return "exists";
        case FileFailure::Denied: return "not a file DOS opens for writing";
        case FileFailure::ReadOnly: return "read-only";
        case FileFailure::WriteProtected: return "write-protected";
        case FileFailure::NoSpace: return "full";
        case FileFailure::InUse: return "in use";
        case FileFailure::Changed: return "changed under HUEZA";
        case FileFailure::Replaced: return "replaced under HUEZA";
        case FileFailure::Broken: return "damaged";
        case FileFailure::Refused: return "refused";
        case FileFailure::Unsupported: return "not a volume HUEZA takes";
        case FileFailure::TooManyOpen: return "too many files open";
        case FileFailure::BadHandle: return "not an open file";
        case FileFailure::NoMemory: return "out of memory";
        case FileFailure::Io: return "input/output error";
        case FileFailure::None:
        case FileFailure::Other: return "";
    }
    return "";
}

// A step's end: done, or the failure's kind, with the host's errno behind it where the host gave
// one (for the host's own words), and, from a volume, the one line saying which entry is damaged
// and how.
struct FileResult {
    FileResult() = default;
    FileResult(FileFailure kind, int host = 0, std::string line = {})
        : failure(kind), hostError(host), detail(std::move(line)) {}

    FileFailure failure = FileFailure::None;
    int hostError = 0;
    std::string detail;
    Words words;  // detail, to be worded in the user's language; empty from the host

    bool Failed() const { return failure != FileFailure::None; }
    friend bool operator==(const FileResult& result, FileFailure kind) { return result.failure == kind; }
};

class DosFiles {
public:
    using Id = int;  // an open file; negative for none

    enum class Open {
        Existing,   // read-write, the file must be there
        Append,     // read-write at its end; a symbolic link is no file
        Create,     // made or emptied; never through a symbolic link
        CreateNew,  // made; fails (Exists) when the name is taken
    };
    // Only a file DOS could open read-write is opened: no directory, device (Denied) or read-only file.
    struct Opened {
        Id id = -1;
        FileResult error;
    };
    struct Moved {
        size_t count = 0;
        FileResult error;  // what stopped it short, if anything
    };
    enum class From { Start, Current };
    struct Entry {
        std::string name;
        uint8_t attributes = 0;
        uint64_t size = 0;
    };
    // What stands at a path: a file or a directory, with its DOS attributes, or what DOS has no
    // file for (a symbolic link, not followed; a device).
    struct Looked {
        enum class Kind : uint8_t { File, Directory, Link, Other } kind = Kind::File;
        uint8_t attributes = 0;
    };

    virtual ~DosFiles() = default;

    virtual Opened OpenFile(std::string_view path, Open how) = 0;
    // As many bytes as there are, up to size; count and error both tell.
    virtual Moved Read(Id file, uint8_t* buffer, size_t size) = 0;
    virtual Moved Write(Id file, const uint8_t* buffer, size_t size) = 0;
    // Done, or the failure.
    virtual FileResult Seek(Id file, int64_t offset, From from) = 0;
    virtual FileResult EndHere(Id file) = 0;  // the file ends at the current position
    virtual FileResult Close(Id file) = 0;
    // Held until the close, so that a second HUEZA saving the same file is told it is in use
    // (InUse) instead of writing it at once.
    virtual FileResult Lock(Id file) = 0;
    // The whole file's length, whatever the position.
    virtual FileResult Length(Id file, uint64_t& length) = 0;
    // The date and time stamp; setting it leaves the access time alone.
    virtual FileResult GetStamp(Id file, FileStamp& stamp) = 0;
    virtual FileResult SetStamp(Id file, const FileStamp& stamp) = 0;
    // NotFound where nothing stands.
    virtual FileResult Look(std::string_view path, Looked& looked) = 0;
    virtual FileResult Delete(std::string_view path) = 0;
    // from takes to's place in one step and keeps to's attributes.
    virtual FileResult Replace(std::string_view from, std::string_view to) = 0;
    // The names in a directory, "." and ".." left out, in the order the directory keeps them.
    virtual FileResult Search(std::string_view directory, std::vector<Entry>& entries) = 0;
    // Whether the two paths lead to one file (another spelling, a link); false when either is missing.
    virtual bool SameFile(std::string_view one, std::string_view other) = 0;
    // Bytes free on the disk that holds the directory; negative when unknown.
    virtual int64_t FreeBytes(std::string_view directory) = 0;
    // True where names are stored as DOS stores them, in Shift-JIS, rather than as the host's UTF-8.
    virtual bool ShiftJisNames() const { return false; }
};

}  // namespace hueza
