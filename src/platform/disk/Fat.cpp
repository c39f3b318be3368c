#include "platform/disk/Fat.h"

#include <algorithm>
#include <array>

namespace hueza::disk {

namespace {

// The boot sector's parameters of the file system, at their offsets.
namespace boot {
inline constexpr size_t BytesPerSector = 11, SectorsPerCluster = 13, ReservedSectors = 14, FatCopies = 16,
                        RootEntries = 17, TotalSectors = 19, FatSectors = 22, LargeTotalSectors = 32;
inline constexpr size_t Read = 64;  // what is read of it
}  // namespace boot

struct BootParameters {
    uint32_t sectorSize = 0, perCluster = 0, reserved = 0, fatCopies = 0, rootEntries = 0, total = 0, fatSectors = 0;
};

BootParameters ReadBoot(const uint8_t* b) {
    BootParameters p;
    p.sectorSize = Le16(b + boot::BytesPerSector);
    p.perCluster = b[boot::SectorsPerCluster];
    p.reserved = Le16(b + boot::ReservedSectors);
    p.fatCopies = b[boot::FatCopies];
    p.rootEntries = Le16(b + boot::RootEntries);
    p.total = Le16(b + boot::TotalSectors) != 0 ? Le16(b + boot::TotalSectors) : Le32(b + boot::LargeTotalSectors);
    p.fatSectors = Le16(b + boot::FatSectors);
    return p;
}

// Where the volume's parts lie, worked out from its boot sector.
struct Layout {
    FatLayout fat;
    int bits = 0;
    uint32_t clusterSize = 0, rootEntries = 0;
    uint64_t rootStart = 0, dataStart = 0;
};

Words Fat32() { return Told("a FAT32 file system, which HUEZA does not write"); }

// Empty, or why the boot sector describes no volume HUEZA takes.
Words LayOut(const BootParameters& p, uint64_t partitionSize, Layout& layout) {
    const auto power = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    if (!power(p.sectorSize) || p.sectorSize < 128 || p.sectorSize > 4096 || !power(p.perCluster) || p.reserved == 0 ||
        p.fatCopies == 0 || p.fatCopies > 4 || p.total == 0) {
        return Told("no FAT file system (its boot sector holds no sound parameters)");
    }
    if (p.fatSectors == 0 || p.rootEntries == 0) return Fat32();
    const uint64_t rootSectors = (uint64_t{p.rootEntries} * entry::Size + p.sectorSize - 1) / p.sectorSize;
    const uint64_t dataSector = p.reserved + uint64_t{p.fatCopies} * p.fatSectors + rootSectors;
    if (dataSector >= p.total || uint64_t{p.total} * p.sectorSize > partitionSize)
        return Told("a FAT file system larger than its partition");
    const auto clusters = static_cast<uint32_t>((p.total - dataSector) / p.perCluster);
    layout.bits = FatTable::BitsFor(clusters);
    if (layout.bits == 32) return Fat32();
    if (FatTable::BytesFor(layout.bits, clusters) > uint64_t{p.fatSectors} * p.sectorSize)
        return Told("a FAT too small for its disk");
    layout.fat = {uint64_t{p.reserved} * p.sectorSize, p.fatSectors * p.sectorSize, p.fatCopies, p.sectorSize,
                  clusters};
    layout.clusterSize = p.sectorSize * p.perCluster;
    layout.rootStart = layout.fat.start + uint64_t{p.fatCopies} * layout.fat.copyBytes;
    layout.rootEntries = p.rootEntries;
    layout.dataStart = dataSector * p.sectorSize;
    return {};
}

Entry RootDirectory() {
    Entry root;
    root.name.push_back('/');  // g++ 12 sees a false overlap in assigning the literal here
    root.attributes = Entry::Directory;
    return root;
}

}  // namespace

std::optional<Volume> Volume::Mount(Image& image, const Partition& partition, Words& error) {
    std::array<uint8_t, boot::Read> sector{};
    if (partition.size < sector.size() || Failed(image.Read(partition.offset, sector))) {
        error = Told("cannot read the partition's boot sector");
        return std::nullopt;
    }
    Layout layout;
    error = LayOut(ReadBoot(sector.data()), partition.size, layout);
    if (!error.format.empty()) return std::nullopt;
    Volume v(image, partition.offset);
    v.clusterSize_ = layout.clusterSize;
    v.rootStart_ = layout.rootStart;
    v.rootEntries_ = layout.rootEntries;
    v.dataStart_ = layout.dataStart;
    v.fat_ = FatTable(v.area_, layout.fat, layout.bits);
    if (Result loaded = v.fat_.Load(); !loaded) {
        error = loaded.words;
        return std::nullopt;
    }
    return v;
}

std::optional<Volume> Volume::Mount(Image& image, const Partition& partition, std::string& error) {
    Words words;
    std::optional<Volume> volume = Mount(image, partition, words);
    error = Worded(words);
    return volume;
}

Result Volume::FileChain(const Entry& file, std::vector<uint32_t>& clusters) const {
    clusters.clear();
    if (file.size == 0 && file.firstCluster == 0) return {};
    if (file.firstCluster == 0)
        return {FileFailure::Broken, Told("%s: its size says clusters, its entry names none", file.name)};
    if (Result chained = fat_.Chain(file.firstCluster, clusters); !chained)
        return {chained.why, Told("%s: %s", file.name, chained.words)};
    const uint64_t needed = (uint64_t{file.size} + clusterSize_ - 1) / clusterSize_;
    if (clusters.size() < needed)
        return {FileFailure::Broken, Told("%s: its cluster chain is shorter than its size", file.name)};
    if (clusters.size() > needed)
        return {FileFailure::Broken, Told("%s: its cluster chain is longer than its size", file.name)};
    return {};
}

// No other chain runs into these clusters, and no other entry starts in them.
Result Volume::OwnChain(const Entry& file, const std::vector<uint32_t>& clusters) const {
    std::vector<bool> mine = fat_.ClusterMarks();
    for (uint32_t c : clusters) mine[c] = true;
    Result crossed{FileFailure::Broken, Told("%s: its cluster chain crosses another file's", file.name)};
    for (uint32_t c = FatTable::FirstCluster; fat_.OnDisk(c); ++c) {
        const uint32_t next = fat_.Next(c);
        if (!mine[c] && fat_.OnDisk(next) && mine[next]) return crossed;
    }
    bool shared = false;
    Result walked = Walk([&](const std::string&, const Entry& e) {
        shared = shared || (e.place != file.place && e.firstCluster < mine.size() && mine[e.firstCluster]);
    });
    if (!walked) return walked;
    return shared ? crossed : Result{};
}

Result Volume::Releasable(const Entry& file, std::vector<uint32_t>& clusters) const {
    if (!file.IsFile())
        return {FileFailure::Refused,
                file.IsDirectory() ? Told("%s: a directory", file.name) : Told("%s: not a file", file.name)};
    if ((file.attributes & Entry::ReadOnly) != 0) return {FileFailure::ReadOnly, Told("%s: read-only", file.name)};
    if (Result chained = FileChain(file, clusters); !chained) return chained;
    return OwnChain(file, clusters);
}

// The root's fixed slots, or a directory's clusters, read whole.
Result Volume::ReadDirectory(const Entry& directory, std::vector<Entry>& entries, FreeSlots* freeSlots) const {
    entries.clear();
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> clusters;
    if (directory.place == 0) {
        bytes.resize(size_t{rootEntries_} * entry::Size);
        if (const FileFailure read = area_.Read(rootStart_, bytes); Failed(read))
            return {read, Told("cannot read the root directory")};
        ParseDirectory(
            bytes, [this](size_t at) { return rootStart_ + at; }, entries, freeSlots);
        return {};
    }
    if (directory.firstCluster == 0)
        return {FileFailure::Broken, Told("%s: a directory without clusters", directory.name)};
    if (Result chained = fat_.Chain(directory.firstCluster, clusters); !chained)
        return {chained.why, Told("%s: %s", directory.name, chained.words)};
    bytes.resize(clusters.size() * clusterSize_);
    for (size_t k = 0; k < clusters.size(); ++k) {
        const FileFailure read =
            area_.Read(ClusterPlace(clusters[k]), std::span(bytes).subspan(k * clusterSize_, clusterSize_));
        if (Failed(read)) return {read, Told("cannot read the directory %s", directory.name)};
    }
    const auto placeOf = [&](size_t at) { return ClusterPlace(clusters[at / clusterSize_]) + at % clusterSize_; };
    ParseDirectory(bytes, placeOf, entries, freeSlots);
    return {};
}

Result Volume::List(const Entry& directory, std::vector<Entry>& entries) const {
    if (!directory.IsDirectory()) return {FileFailure::NotADirectory, Told("%s: not a directory", directory.name)};
    return ReadDirectory(directory, entries, nullptr);
}

Result Volume::List(std::string_view path, std::vector<Entry>& entries) const {
    Entry directory;
    if (Result found = Find(path, directory); !found) return found;
    return List(directory, entries);
}

Result Volume::Find(std::string_view path, Entry& entry) const {
    entry = RootDirectory();
    std::vector<Entry> entries;
    while (!path.empty()) {
        const size_t cut = FindSeparator(path);
        const std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? "" : path.substr(cut + 1);
        if (part.empty()) continue;
        if (Result listed = List(entry, entries); !listed) return listed;
        const Entry* named = nullptr;
        if (Result once = FindNamed(entries, part, named); !once) return once;
        if (named == nullptr) return {FileFailure::NotFound, Told("%s: no such file or directory", part)};
        entry = *named;
    }
    return {};
}

// The one entry of that name in the directory, if any.
Result Volume::Sibling(const Entry& directory, std::string_view name, std::optional<Entry>& found) const {
    found.reset();
    std::vector<Entry> siblings;
    if (Result listed = List(directory, siblings); !listed) return listed;
    const Entry* named = nullptr;
    if (Result once = FindNamed(siblings, name, named); !once) return once;
    if (named != nullptr) found = *named;
    return {};
}

Result Volume::Walk(const std::function<void(const std::string& path, const Entry& entry)>& visit) const {
    std::vector<std::pair<Entry, std::string>> todo{{RootDirectory(), ""}};
    std::vector<bool> seen = fat_.ClusterMarks();
    std::vector<Entry> entries;
    while (!todo.empty()) {
        const auto [directory, path] = todo.back();
        todo.pop_back();
        if (Result listed = List(directory, entries); !listed) return listed;
        for (const Entry& e : entries) {
            const std::string name = path + "/" + e.name;
            visit(name, e);
            if (!e.IsDirectory()) continue;
            if (!fat_.OnDisk(e.firstCluster) || seen[e.firstCluster])
                return {FileFailure::Broken, Told("%s: a directory in a loop or outside the disk", name)};
            seen[e.firstCluster] = true;
            todo.emplace_back(e, name);
        }
    }
    return {};
}

Result Volume::ReadHead(const Entry& file, std::span<uint8_t> bytes) const {
    if (file.IsDirectory() || file.size < bytes.size() || bytes.size() > clusterSize_) {
        return {FileFailure::Refused, Told("%s: shorter than what is to be read", file.name)};
    }
    if (bytes.empty()) return {};
    if (!fat_.OnDisk(file.firstCluster)) return {FileFailure::Broken, Told("%s: outside the disk", file.name)};
    if (const FileFailure read = area_.Read(ClusterPlace(file.firstCluster), bytes); Failed(read))
        return {read, Told("cannot read %s", file.name)};
    return {};
}

Result Volume::ReadFile(const Entry& file, std::vector<uint8_t>& bytes) const {
    std::vector<uint32_t> clusters;
    if (file.IsDirectory()) return {FileFailure::Refused, Told("%s: a directory", file.name)};
    if (Result chained = FileChain(file, clusters); !chained) return chained;
    bytes.resize(file.size);
    for (size_t k = 0; k < clusters.size(); ++k) {
        const size_t from = k * clusterSize_, piece = std::min<size_t>(clusterSize_, file.size - from);
        const FileFailure read = area_.Read(ClusterPlace(clusters[k]), std::span(bytes).subspan(from, piece));
        if (Failed(read)) return {read, Told("cannot read %s", file.name)};
    }
    return {};
}

// A new cluster would land on a file should an entry start in one the FAT calls free (a lost
// chain), name one outside the disk, or have a size without clusters: such a volume takes no new file.
Result Volume::ClaimedClustersUsed() const {
    Result damage;
    Result walked = Walk([&](const std::string& path, const Entry& e) {
        if (!damage) return;
        const uint32_t c = e.firstCluster;
        const std::string cluster = std::to_string(c);
        if (c == 0 && e.size != 0 && !e.IsDirectory()) {
            damage = {FileFailure::Broken, Told("%s: its size says clusters, its entry names none", path)};
        } else if (c != 0 && !fat_.OnDisk(c)) {
            damage = {FileFailure::Broken, Told("%s: its entry names cluster %s, outside the disk", path, cluster)};
        } else if (c != 0 && fat_.Next(c) == FatTable::Free) {
            damage = {FileFailure::Broken,
                      Told("%s: its entry names cluster %s, which the FAT calls free (a lost chain; fsck.fat mends it)",
                           path, cluster)};
        }
    });
    return walked ? damage : walked;
}

}  // namespace hueza::disk
