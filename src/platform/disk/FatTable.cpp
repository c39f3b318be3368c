/*
 * Follows and edits the chains of clusters in a table held in memory, then carries the changed
 * sectors to every copy on the disk. Load or Fresh comes first, since it fills the table and sizes
 * the per-sector marks that SetNext sets. SetNext touches memory only; Flush writes the marked
 * sectors, and Kept reads all copies back to compare. Restore takes an earlier snapshot from Bytes
 * and undoes both the memory and the disk.
 */
#include "platform/disk/FatTable.h"

#include <algorithm>
#include <span>
#include <string>

namespace hueza::disk {

int FatTable::BitsFor(uint32_t clusters) { return clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32; }

// Half a byte is rounded up for 12 bits: 3 clusters make 5 entries, 7.5 bytes, so 8.
uint64_t FatTable::BytesFor(int bits, uint32_t clusters) {
    const uint64_t entries = uint64_t{clusters} + FirstCluster;
    return bits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
}

FatTable::FatTable(ImageArea area, const FatLayout& layout, int bits)
    : area_(area), layout_(layout), clusters_(layout.clusters), bits_(bits) {
    markers_ = bits == 12 ? Markers{0xFF7, 0xFF8, 0xFFF} : Markers{0xFFF7, 0xFFF8, 0xFFFF};
    const uint64_t needed = BytesFor(bits, clusters_);
    // Rounded up to whole sectors, because loading and flushing go by the sector: 8 bytes needed
    // become 512 with 512-byte sectors.
    fat_.resize(static_cast<size_t>((needed + layout.sectorSize - 1) / layout.sectorSize * layout.sectorSize));
}

uint32_t FatTable::Next(uint32_t cluster) const {
    const uint32_t pair = Le16(&fat_[At(cluster)]);
    if (bits_ == 16) return pair;
    // Cluster 2 starts at byte 3 and takes the pair's low 12 bits; cluster 3 starts at byte 4 and
    // takes the high 12.
    return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

void FatTable::SetNext(uint32_t cluster, uint32_t next) {
    const uint32_t at = At(cluster);
    uint32_t value = next;
    if (bits_ == 12) {  // two entries share the middle byte
        const uint32_t pair = Le16(&fat_[at]);
        // The neighbour's four bits in the shared byte are kept, or its chain would change too.
        value = cluster % 2 != 0 ? (pair & 0x000F) | next << 4 : (pair & 0xF000) | (next & 0xFFF);
    }
    Put16(&fat_[at], value);
    dirty_[at / layout_.sectorSize] = true;
    // A 12-bit entry can straddle two sectors: cluster 341 lies in bytes 511 and 512.
    dirty_[(at + 1) / layout_.sectorSize] = true;
}

uint64_t FatTable::FreeClusters() const {
    uint64_t free = 0;
    for (uint32_t c = FirstCluster; OnDisk(c); ++c) free += Next(c) == Free;
    return free;
}

Result FatTable::Chain(uint32_t first, std::vector<uint32_t>& clusters) const {
    clusters.clear();
    // One mark a cluster bounds the walk, so a looping chain ends in a refusal.
    std::vector<bool> seen(FirstCluster + clusters_);
    for (uint32_t c = first;;) {
        if (!OnDisk(c))
            return {FileFailure::Broken, Told("a cluster chain runs outside the disk (cluster %s)", std::to_string(c))};
        if (seen[c]) return {FileFailure::Broken, Told("a cluster chain runs in a loop")};
        seen[c] = true;
        clusters.push_back(c);
        const uint32_t next = Next(c);
        if (next >= markers_.endFrom) return {};
        if (next == Free) return {FileFailure::Broken, Told("a cluster chain is cut short by a free cluster")};
        if (next == markers_.bad) return {FileFailure::Broken, Told("a cluster chain runs into a bad cluster")};
        // Other values, such as 1, are left to the OnDisk test at the top of the loop.
        c = next;
    }
}

// Nothing is reserved: a second call gives the same clusters until SetNext changes their entries.
std::vector<uint32_t> FatTable::TakeFree(uint64_t count) const {
    std::vector<uint32_t> taken;
    for (uint32_t c = FirstCluster; OnDisk(c) && taken.size() < count; ++c) {
        if (Next(c) == Free) taken.push_back(c);
    }
    return taken;
}

Result FatTable::Load() {
    // Changes not yet flushed are dropped here, with their marks.
    dirty_.assign(fat_.size() / layout_.sectorSize, false);
    if (const FileFailure read = area_.Read(layout_.start, fat_); Failed(read))
        return {read, Told("cannot read the FAT")};
    return {};
}

Result FatTable::Fresh() {
    if (Result loaded = Load(); !loaded) return loaded;
    std::vector<uint8_t> copy(fat_.size());
    for (uint32_t k = 1; k < layout_.copies; ++k) {
        if (const FileFailure read = area_.Read(CopyPlace(k, 0), copy); Failed(read))
            return {read, Told("cannot read the FAT")};
        if (copy != fat_) return {FileFailure::Broken, Told("the disk's FAT copies differ")};
    }
    return {};
}

Result FatTable::Flush() {
    for (size_t s = 0; s < dirty_.size(); ++s) {
        if (!dirty_[s]) continue;
        const std::span<const uint8_t> sector(&fat_[s * layout_.sectorSize], layout_.sectorSize);
        for (uint32_t copy = 0; copy < layout_.copies; ++copy) {
            const FileFailure written = area_.Write(CopyPlace(copy, s), sector);
            if (Failed(written)) return {written, Told("cannot write the FAT")};
        }
        // Unmarked only once every copy has the sector, so a later Flush writes just what changed
        // since.
        dirty_[s] = false;
    }
    return {};
}

bool FatTable::Kept() const {
    std::vector<uint8_t> back(fat_.size());
    for (uint32_t copy = 0; copy < layout_.copies; ++copy) {
        if (Failed(area_.Read(CopyPlace(copy, 0), back)) || back != fat_) return false;
    }
    return true;
}

bool FatTable::Restore(const std::vector<uint8_t>& was) {
    fat_ = was;
    dirty_.assign(dirty_.size(), false);
    bool restored = true;
    std::vector<uint8_t> sector(layout_.sectorSize);
    for (uint32_t copy = 0; copy < layout_.copies; ++copy) {
        for (size_t s = 0; s < dirty_.size(); ++s) {
            const std::span<const uint8_t> old(&fat_[s * layout_.sectorSize], layout_.sectorSize);
            // A sector that cannot be read counts as different and is written anyway.
            if (!Failed(area_.Read(CopyPlace(copy, s), sector)) && std::equal(old.begin(), old.end(), sector.begin()))
                continue;
            // A failure does not stop the loop; the remaining sectors are still put back.
            if (Failed(area_.Write(CopyPlace(copy, s), old))) restored = false;
        }
    }
    return restored;
}

}  // namespace hueza::disk
