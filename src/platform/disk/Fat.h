// A FAT12 or FAT16 volume read from its boot sector's parameters (so the PC-98's 1024-byte
// logical sectors on a 512-byte disk too), over its table (FatTable.h) and its directories'
// entries (Directory.h). In memory: the first FAT, and the directory being read.
// Writes (FileOps.cpp) keep to what was asked: a file's own clusters, or a new file with its FAT
// entries and directory entry; nothing else on the disk changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/Directory.h"
#include "platform/disk/FatTable.h"
#include "platform/disk/Image.h"

namespace hueza::disk {

class Volume {
public:
    static std::optional<Volume> Mount(Image& image, const Partition& partition, Words& error);
    static std::optional<Volume> Mount(Image& image, const Partition& partition, std::string& error);

    int FatBits() const { return fat_.Bits(); }
    uint32_t ClusterSize() const { return clusterSize_; }
    uint64_t FreeBytes() const { return fat_.FreeClusters() * clusterSize_; }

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
    // A new file's entry where it goes, its clusters, and the file it replaces, if any.
    struct NewFile;

    Volume(Image& image, uint64_t offset) : area_(image, offset) {}
    Result ReadDirectory(const Entry& directory, std::vector<Entry>& entries, FreeSlots* freeSlots) const;
    Result FileChain(const Entry& file, std::vector<uint32_t>& clusters) const;
    Result OwnChain(const Entry& file, const std::vector<uint32_t>& clusters) const;
    Result Sibling(const Entry& directory, std::string_view name, std::optional<Entry>& found) const;
    // Whether the file may be released (deleted, replaced) or written in place: a file, not
    // read-only, its chain whole and its own; its clusters then.
    Result Releasable(const Entry& file, std::vector<uint32_t>& clusters) const;
    Result ClaimedClustersUsed() const;
    Result Writable() const;
    Result PlanNewFile(const Entry& directory, std::string_view name, uint64_t size, NewFile& plan) const;
    Result WriteNewFile(Undo& undo, const Entry& directory, NewFile& plan, std::span<const uint8_t> bytes);
    Result TakeFree(uint64_t count, std::vector<uint32_t>& taken) const;
    Result GrowDirectory(Undo& undo, const Entry& directory, uint32_t cluster);
    Result WriteChain(Undo& undo, std::span<const uint8_t> bytes, const std::vector<uint32_t>& clusters);
    Result Overwrite(Undo& undo, uint64_t place, std::span<const uint8_t> bytes);
    Result WriteEntry(Undo& undo, const Entry& entry);
    Result Delete(Undo& undo, const Entry& entry);
    Result Kept(const Undo& undo) const;
    Result Finish(Undo& undo, Result step);
    Result PutBack(const Undo& undo, Result failure);
    uint64_t ClusterPlace(uint32_t cluster) const {
        return dataStart_ + uint64_t{cluster - FatTable::FirstCluster} * clusterSize_;
    }

    ImageArea area_;
    uint32_t clusterSize_ = 0;
    uint64_t rootStart_ = 0;
    uint32_t rootEntries_ = 0;
    uint64_t dataStart_ = 0;
    FatTable fat_;
};

}  // namespace hueza::disk
