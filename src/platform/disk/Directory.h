// A FAT directory's 32-byte entries as the disk holds them: the short names, the fields at their
// offsets, the marks for a deleted entry, a long name's piece and the directory's end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/Encoding.h"
#include "platform/disk/Storage.h"
#include "platform/files/DosFiles.h"

namespace hueza::disk {

struct Entry {
    // DOS's attribute bits, as the files interface names them.
    static constexpr uint8_t ReadOnly = ReadOnlyAttribute, VolumeLabel = VolumeLabelAttribute,
                             Directory = DirectoryAttribute, Archive = ArchiveAttribute;

    std::string name;  // "QK98.COM", as stored (upper case)
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;  // DOS's packed forms
    uint32_t firstCluster = 0;    // 0 for the root directory and for an empty file
    uint32_t size = 0;
    uint64_t place = 0;                    // the 32-byte entry's offset in the volume; 0 for the root directory
    std::vector<uint64_t> longNamePlaces;  // the long name's pieces before it, deleted with it
    bool IsDirectory() const { return (attributes & Directory) != 0; }
    bool IsFile() const { return (attributes & (Directory | VolumeLabel)) == 0; }
};

struct DosStamp {
    uint16_t date = 0, time = 0;
};

// One entry on the disk.
namespace entry {
inline constexpr size_t Size = 32;
inline constexpr size_t Name = 0, Attributes = 11, Time = 22, Date = 24, FirstCluster = 26, FileSize = 28;
inline constexpr uint8_t End = 0x00;       // a first byte: no entry here nor after it
inline constexpr uint8_t Deleted = 0xE5;   // a first byte: a free slot
inline constexpr uint8_t StoredE5 = 0x05;  // a name's first byte E5h, as stored
inline constexpr uint8_t LongNamePiece = 0x0F;
using Bytes = std::array<uint8_t, Size>;
}  // namespace entry

// Whether DOS takes it as a new file's name (8.3, no wildcard, separator or blank), and two names
// it takes as one (a blank inside, as in "MY DIR", names what a directory holds).
bool IsDosName(std::string_view name);
bool SameDosName(std::string_view a, std::string_view b);
// Where the next '/' or '\' from a character's start is; a '\' that is the trail byte of a
// Shift-JIS character (ソ: 83 5Ch) is none. npos when there is none.
size_t FindSeparator(std::string_view path, size_t from = 0);

Entry ParseEntry(const uint8_t* p, uint64_t place);
// The entry as the disk stores it; false for a name DOS would not take.
bool EncodeEntry(const Entry& entry, entry::Bytes& bytes);

// Where a new entry may go: deleted slots before the end marker, then the marker's own slot
// unless the slot after it is used (taking the marker would show that one).
struct FreeSlots {
    std::vector<uint64_t> places;
    bool usedPastEnd = false;
};
// What a directory holds under one name: a name found twice is a broken directory, whose
// entry meant cannot be told.
Result FindNamed(const std::vector<Entry>& entries, std::string_view name, const Entry*& found);

// A directory's entries in its bytes, without "." and "..", deleted entries, long-name pieces
// and the label; placeOf gives an offset in the bytes its place in the volume.
template <typename PlaceOf>
void ParseDirectory(std::span<const uint8_t> bytes, PlaceOf placeOf, std::vector<Entry>& entries,
                    FreeSlots* freeSlots) {
    entries.clear();
    std::vector<uint64_t> longName;
    for (size_t at = 0; at < bytes.size(); at += entry::Size) {
        const uint8_t* p = &bytes[at];
        if (p[0] == entry::End) {  // the end, as DOS reads it: nothing after it is read or written
            if (freeSlots == nullptr) break;
            if (at + entry::Size < bytes.size() && bytes[at + entry::Size] != entry::End) {
                freeSlots->usedPastEnd = true;
            } else {
                freeSlots->places.push_back(placeOf(at));
            }
            break;
        }
        const uint8_t attributes = p[entry::Attributes];
        if (p[0] == entry::Deleted) {
            if (freeSlots != nullptr) freeSlots->places.push_back(placeOf(at));
            longName.clear();
        } else if (attributes == entry::LongNamePiece) {
            longName.push_back(placeOf(at));
        } else if ((attributes & Entry::VolumeLabel) != 0 || p[0] == '.') {
            longName.clear();
        } else {
            entries.push_back(ParseEntry(p, placeOf(at)));
            entries.back().longNamePlaces = std::move(longName);
            longName.clear();
        }
    }
}

}  // namespace hueza::disk
