// The files under the stand-in DOS, as one small interface: the host's file system implements it
// today (HostFiles), a disk image can next. Paths are the ones HostDos was given, made absolute
// from its current directory; failures are errno values (<cerrno>), which HostDos turns into DOS
// errors. An implementation keeps no DOS state: handles and error codes are HostDos's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"

namespace hueza {

// DOS file attribute bits.
inline constexpr uint8_t ReadOnlyAttribute = 0x01;
inline constexpr uint8_t VolumeLabelAttribute = 0x08;
inline constexpr uint8_t DirectoryAttribute = 0x10;
inline constexpr uint8_t ArchiveAttribute = 0x20;

class DosFiles {
public:
    using Id = int;  // an open file; negative for none

    enum class Open {
        Existing,   // read-write, the file must be there
        Append,     // read-write at its end; a symbolic link is no file
        Create,     // made or emptied; never through a symbolic link
        CreateNew,  // made; fails with EEXIST when the name is taken
    };
    // Only a file DOS could open read-write is opened: no directory, device or read-only file (EACCES).
    struct Opened {
        Id id = -1;
        int error = 0;
    };
    struct Moved {
        size_t count = 0;
        int error = 0;  // what stopped it short, if anything
    };
    enum class From { Start, Current };
    struct Entry {
        std::string name;
        uint8_t attributes = 0;
        uint64_t size = 0;
    };

    virtual ~DosFiles() = default;

    virtual Opened OpenFile(std::string_view path, Open how) = 0;
    // As many bytes as there are, up to size; count and error both tell.
    virtual Moved Read(Id file, uint8_t* buffer, size_t size) = 0;
    virtual Moved Write(Id file, const uint8_t* buffer, size_t size) = 0;
    // 0, or the error.
    virtual int Seek(Id file, int64_t offset, From from) = 0;
    virtual int EndHere(Id file) = 0;  // the file ends at the current position
    virtual int Close(Id file) = 0;
    // Held until the close, so that a second HUEZA saving the same file is told it is in use
    // (EWOULDBLOCK) instead of writing it at once.
    virtual int Lock(Id file) = 0;
    // The whole file's length, whatever the position.
    virtual int Length(Id file, uint64_t& length) = 0;
    // The date and time stamp; setting it leaves the access time alone.
    virtual int GetStamp(Id file, FileStamp& stamp) = 0;
    virtual int SetStamp(Id file, const FileStamp& stamp) = 0;
    virtual int Attributes(std::string_view path, uint8_t& attributes) = 0;
    virtual int Delete(std::string_view path) = 0;
    // from takes to's place in one step and keeps to's attributes.
    virtual int Replace(std::string_view from, std::string_view to) = 0;
    // The names in a directory, "." and ".." left out, in the order the directory keeps them.
    virtual int Search(std::string_view directory, std::vector<Entry>& entries) = 0;
    // Whether the two paths lead to one file (another spelling, a link); false when either is missing.
    virtual bool SameFile(std::string_view one, std::string_view other) = 0;
    // Bytes free on the disk that holds the directory; negative when unknown.
    virtual int64_t FreeBytes(std::string_view directory) = 0;
    // True where names are stored as DOS stores them, in Shift-JIS, rather than as the host's UTF-8.
    virtual bool ShiftJisNames() const { return false; }
};

}  // namespace hueza
