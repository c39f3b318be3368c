// A FAT12 or FAT16 volume read from its boot sector's parameters (so the PC-98's 1024-byte
// logical sectors on a 512-byte disk too). In memory: the first FAT, and the directory being read.
// Writes keep to what was asked: a file's own clusters, or a new file with its FAT entries and
// directory entry; nothing else on the disk changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/Image.h"

namespace hueza::disk {

struct Entry {
    static constexpr uint8_t ReadOnly = 0x01, VolumeLabel = 0x08, Directory = 0x10, Archive = 0x20;

    std::string name;  // "QK98.COM", as stored (upper case)
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;  // DOS's packed forms
    uint32_t firstCluster = 0;    // 0 for the root directory and for an empty file
    uint32_t size = 0;
    uint64_t place = 0;                    // the 32-byte entry's offset in the volume; 0 for the root directory
    std::vector<uint64_t> longNamePlaces;  // the long name's pieces before it, deleted with it
    bool IsDirectory() const { return (attributes & Directory) != 0; }
};

struct DosStamp {
    uint16_t date = 0, time = 0;
};

// Whether DOS takes it as a new file's name (8.3, no wildcard, separator or blank), and two names
// it takes as one (a blank inside, as in "MY DIR", names what a directory holds).
bool IsDosName(std::string_view name);
bool SameDosName(std::string_view a, std::string_view b);
// Where the next '/' or '\' from a character's start is; a '\' that is the trail byte of a
// Shift-JIS character (ソ: 83 5Ch) is none. npos when there is none.
size_t FindSeparator(std::string_view path, size_t from = 0);

class Volume {
public:
    static std::optional<Volume> Mount(Image& image, const Partition& partition, std::string& error);

    int FatBits() const { return fatBits_; }
    uint32_t ClusterSize() const { return clusterSize_; }
    uint64_t FreeBytes() const;

    // Paths are absolute within the volume: "/QK98/QK98.COM", either slash, any case; "/" is the root.
    Result Find(std::string_view path, Entry& entry) const;
    // A directory's entries, without "." and "..", deleted entries, long-name pieces and the label.
    Result List(const Entry& directory, std::vector<Entry>& entries) const;
    Result List(std::string_view path, std::vector<Entry>& entries) const;
    // The file's first bytes (at most size, at most the first cluster), for a look at its signature.
    Result ReadHead(const Entry& file, std::span<uint8_t> bytes) const;
    Result ReadFile(const Entry& file, std::vector<uint8_t>& bytes) const;
    // Every entry of every directory, depth first, with its path ("/QK98/QK98.COM").
    Result Walk(const std::function<void(const std::string& path, const Entry& entry)>& visit) const;

    // Writes these bytes from the file's start into its own clusters, along its chain. Refused,
    // with nothing written, unless the chain is whole, its own and as long as the file's size;
    // a write that fails puts the old bytes back.
    Result WriteInPlace(const Entry& file, std::span<const uint8_t> bytes);
    // Writes NAME in the directory under a temporary name, reads it back, then puts it in the place
    // of an existing NAME, whose clusters are freed. Every FAT copy is updated. Refused, with
    // nothing written, where an entry claims a cluster the FAT calls free or the directory's only
    // free slot would show an entry hidden past its end. Whichever step fails, every byte is put back.
    Result CreateOrReplace(const Entry& directory, std::string_view name, std::span<const uint8_t> bytes,
                           DosStamp stamp);
    // FROM takes TO's place in the directory, TO's attributes with it; TO's clusters are freed.
    // Without a TO, FROM is only renamed. A failed step puts every byte back, as for Remove.
    Result Rename(const Entry& directory, std::string_view from, std::string_view to);
    // The file's entry (and long name) marked deleted, its clusters freed in every FAT copy.
    Result Remove(const Entry& directory, std::string_view name);

private:
    // Where a new entry may go: deleted slots before the end marker, then the marker's own slot
    // unless the slot after it is used (taking the marker would show that one).
    struct FreeSlots {
        std::vector<uint64_t> places;
        bool usedPastEnd = false;
    };
    // What a change overwrote (entries, clusters), and the FAT before it: put back when a later
    // step fails, and read back when all went well.
    struct Undo {
        struct Piece {
            uint64_t place;
            std::vector<uint8_t> was, now;
        };
        std::vector<uint8_t> fat;
        std::vector<Piece> pieces;
    };

    Result Sibling(const Entry& directory, std::string_view name, std::optional<Entry>& found) const;
    Result FreshFat();
    Volume(Image& image, uint64_t offset) : image_(&image), offset_(offset) {}
    Result LoadFat();
    uint32_t Next(uint32_t cluster) const;
    void SetNext(uint32_t cluster, uint32_t next);
    Result FlushFat();
    Result Chain(uint32_t first, std::vector<uint32_t>& clusters) const;
    Result FileChain(const Entry& file, std::vector<uint32_t>& clusters) const;
    Result OwnChain(const Entry& file, const std::vector<uint32_t>& clusters) const;
    Result ReadDirectory(const Entry& directory, std::vector<Entry>& entries, FreeSlots* freeSlots) const;
    Result ClaimedClustersUsed() const;
    Result Replaceable(const Entry& old, std::vector<uint32_t>& clusters) const;
    Result TakeFree(uint64_t count, std::vector<uint32_t>& taken) const;
    Result GrowDirectory(Undo& undo, const Entry& directory, uint32_t cluster);
    Result WriteChain(Undo& undo, std::span<const uint8_t> bytes, const std::vector<uint32_t>& clusters);
    Result Overwrite(Undo& undo, uint64_t place, std::span<const uint8_t> bytes);
    Result WriteEntry(Undo& undo, const Entry& entry);
    Result Delete(Undo& undo, const Entry& entry);
    Result Kept(const Undo& undo) const;
    Result PutBack(const Undo& undo, Result failure);
    uint64_t ClusterPlace(uint32_t cluster) const { return dataStart_ + uint64_t{cluster - 2} * clusterSize_; }
    bool ReadAt(uint64_t place, std::span<uint8_t> bytes) const { return image_->Read(offset_ + place, bytes); }
    bool WriteAt(uint64_t place, std::span<const uint8_t> bytes) { return image_->Write(offset_ + place, bytes); }

    Image* image_;
    uint64_t offset_;  // the volume's start on the disk
    uint32_t sectorSize_ = 0;
    uint32_t clusterSize_ = 0;
    uint64_t fatStart_ = 0;
    uint32_t fatBytes_ = 0;  // one FAT copy
    uint32_t fatCount_ = 0;
    uint64_t rootStart_ = 0;
    uint32_t rootEntries_ = 0;
    uint64_t dataStart_ = 0;
    uint32_t clusters_ = 0;  // data clusters, numbered from 2
    int fatBits_ = 0;
    std::vector<uint8_t> fat_;
    std::vector<bool> dirtyFatSectors_;
};

}  // namespace hueza::disk
