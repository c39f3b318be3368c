// The file allocation table of a FAT12 or FAT16 volume: one entry a cluster, 12 or 16 bits wide
// as the volume's cluster count decides. The first copy is held in memory; a change is written
// back a sector at a time into every copy.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/disk/Image.h"

namespace hueza::disk {

// What a FAT's layout is on the volume.
struct FatLayout {
    uint64_t start = 0;      // the first copy's offset in the volume
    uint32_t copyBytes = 0;  // one copy, in whole sectors
    uint32_t copies = 0;
    uint32_t sectorSize = 0;
    uint32_t clusters = 0;  // data clusters, numbered from FirstCluster
};

class FatTable {
public:
    static constexpr uint32_t FirstCluster = 2;  // 0 and 1 hold the media byte and the end marker
    static constexpr uint32_t Free = 0;
    // 12 below 4085 clusters, 16 below 65525, as DOS decides it; 32 beyond, which HUEZA does not write.
    static int BitsFor(uint32_t clusters);
    // The bytes the entries of every cluster take.
    static uint64_t BytesFor(int bits, uint32_t clusters);

    FatTable() = default;
    FatTable(ImageArea area, const FatLayout& layout, int bits);

    int Bits() const { return bits_; }
    uint32_t Clusters() const { return clusters_; }
    // Room for a mark by cluster number.
    std::vector<bool> ClusterMarks() const { return std::vector<bool>(FirstCluster + clusters_); }
    bool OnDisk(uint32_t cluster) const { return cluster >= FirstCluster && cluster < FirstCluster + clusters_; }
    uint32_t Next(uint32_t cluster) const;
    void SetNext(uint32_t cluster, uint32_t next);
    void SetEnd(uint32_t cluster) { SetNext(cluster, markers_.end); }
    uint64_t FreeClusters() const;
    // The clusters from first to the end marker: refused where the chain runs outside the disk,
    // in a loop, or into a free or bad cluster.
    Result Chain(uint32_t first, std::vector<uint32_t>& clusters) const;
    // The first free clusters, as many as there are up to count.
    std::vector<uint32_t> TakeFree(uint64_t count) const;

    // The first copy read again, and only when every copy agrees (Fresh): a change goes into all.
    Result Load();
    Result Fresh();
    // The changed sectors, into every copy.
    Result Flush();
    // Every copy on the disk as the table in memory.
    bool Kept() const;
    const std::vector<uint8_t>& Bytes() const { return fat_; }
    // The table as it was before a change, in memory and in every copy's sectors that differ;
    // false when a sector could not be written.
    bool Restore(const std::vector<uint8_t>& was);

private:
    // The values of the entry beside the cluster numbers: a bad cluster, and from where on a value
    // ends the chain, and the end marker a new chain's last cluster gets.
    struct Markers {
        uint32_t bad = 0, endFrom = 0, end = 0;
    };
    uint32_t At(uint32_t cluster) const { return bits_ == 16 ? cluster * 2 : cluster + cluster / 2; }
    uint64_t CopyPlace(uint32_t copy, size_t sector) const {
        return layout_.start + uint64_t{copy} * layout_.copyBytes + sector * layout_.sectorSize;
    }

    ImageArea area_;
    FatLayout layout_;
    uint32_t clusters_ = 0;
    int bits_ = 0;
    Markers markers_;
    std::vector<uint8_t> fat_;  // only the part that maps the disk, in whole sectors
    std::vector<bool> dirty_;   // by sector
};

}  // namespace hueza::disk
