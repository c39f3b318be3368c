/*
 * Reads and changes a FAT12 or FAT16 volume inside a disk image. Mount checks the boot sector,
 * works out where the FAT, root directory and clusters lie, and loads the FAT into memory; lookups
 * then go from Find through List to ReadDirectory. A change first re-reads the FAT, then edits it
 * in memory with SetNext while Overwrite writes entries and clusters and keeps their old bytes in
 * an Undo. FlushFat copies the edited sectors to the disk. Create, rename and remove end with a
 * read-back in Kept, and a step that fails sends them to PutBack.
 */
#include "disk/Fat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hueza::disk {

namespace {

constexpr uint32_t EntrySize = 32;
constexpr uint8_t LongNamePiece = 0x0F, Deleted = 0xE5;
using ShortName = std::array<uint8_t, 11>;

// The gap between the two ranges, A0h to DFh, holds single-byte characters such as half-width
// katakana, which must not swallow the byte after them.
bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// "qk.cfg" as the directory stores it, "QK      CFG"; false for what DOS would not take as a name.
// A blank inside a part ("MY DIR") is taken only to find a name that is there: DOS, mtools and
// fsck make and read it, and the directory shows it so, but a new file gets none.
bool ToShortName(std::string_view name, ShortName& out, bool blanks = false) {
    // Blank padding comes first, so the two parts need only write the bytes they have: base at 0
    // to 7, extension at 8 to 10.
    out.fill(' ');
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot), ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    // Lengths are in bytes, so a base of four double-byte characters is already full. An empty
    // base also turns away "." and "..".
    if (base.empty() || base.size() > 8 || ext.size() > 3 || base[0] == ' ') return false;
    const auto put = [blanks](std::string_view part, uint8_t* to) {
        if (!part.empty() && part.back() == ' ') return false;  // a name is shown without its padding
        for (size_t i = 0; i < part.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(part[i]);
            // The second byte must skip the tests below: it may equal a backslash or a lower-case
            // letter. Raising 83h 61h to 83h 41h, for example, would give a different character.
            if (IsLeadByte(c) && i + 1 < part.size()) {  // a Shift-JIS pair goes as it is
                *to++ = c;
                c = static_cast<uint8_t>(part[++i]);
            } else if ((c < 0x21 && !(c == ' ' && blanks)) || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) {
                return false;
            } else if (c >= 'a' && c <= 'z') {
                c = static_cast<uint8_t>(c - 'a' + 'A');
            }
            *to++ = c;
        }
        return true;
    };
    if (!put(base, out.data()) || !put(ext, out.data() + 8)) return false;
    // On the disk a first byte of E5h marks a deleted entry, yet it is also a valid Shift-JIS lead
    // byte. DisplayName turns 05h back.
    if (out[0] == Deleted) out[0] = 0x05;  // the stored form of a first byte E5h
    return true;
}

std::string DisplayName(const uint8_t* p) {
    const auto part = [p](size_t from, size_t length) {
        std::string s(reinterpret_cast<const char*>(p + from), length);
        // For a part that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the result is empty and DisplayName leaves out the dot.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    std::string name = part(0, 8);
    if (!name.empty() && name[0] == 0x05) name[0] = static_cast<char>(Deleted);
    const std::string ext = part(8, 3);
    return ext.empty() ? name : name + "." + ext;
}

// Compares the stored forms, so "qk.cfg" equals "QK.CFG" and "QK." equals "QK". A name that has no
// stored form matches nothing, not even itself.
bool SameName(std::string_view a, std::string_view b) {
    ShortName x, y;
    return ToShortName(a, x, true) && ToShortName(b, y, true) && x == y;
}

// Fields sit at the fixed offsets of a 32-byte FAT entry, low byte first; WriteEntry uses the same
// ones. The place is where the entry lies on the volume, so that it can be rewritten later.
// Long-name places are filled in by ReadDirectory.
Entry ParseEntry(const uint8_t* p, uint64_t place) {
    Entry e;
    e.name = DisplayName(p);
    e.attributes = p[11];
    e.time = Le16(p + 22);
    e.date = Le16(p + 24);
    e.firstCluster = Le16(p + 26);
    e.size = Le32(p + 28);
    e.place = place;
    return e;
}

// The root has no entry of its own on the disk. ReadDirectory knows it by place 0, which no real
// entry can have, since the boot sector lies there.
Entry RootDirectory() {
    Entry root;
    root.name = "/";
    root.attributes = Entry::Directory;
    return root;
}

}  // namespace

// Tests a name for a new file, so blanks inside it are refused, while SameDosName accepts them to
// match names already on the disk.
bool IsDosName(std::string_view name) {
    ShortName stored;
    return ToShortName(name, stored);
}

bool SameDosName(std::string_view a, std::string_view b) { return SameName(a, b); }

// Returns the index of the next '/' or '\\' at or after from, npos when there is none. Bytes are
// taken as Shift-JIS, so the 5Ch in the pair 95h 5Ch is part of a character and does not split the
// path. The start must not fall inside a pair.
size_t FindSeparator(std::string_view path, size_t from) {
    for (size_t i = from; i < path.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(path[i]);
        if (c == '/' || c == '\\') return i;
        if (IsLeadByte(c) && i + 1 < path.size() && path[i + 1] != '/') ++i;  // '/' is never a trail byte
    }
    return std::string_view::npos;
}

// Checks the parameters before any of them is used to compute a place or a size, and gives nullopt
// with the reason in error at the first that does not hold. Example with 512-byte sectors: 2880 in
// total, 1 reserved, 2 FATs of 9 and 224 root entries put the data at sector 1 + 18 + 14 = 33.
// With one sector to a cluster that leaves 2847 clusters, hence FAT12.
std::optional<Volume> Volume::Mount(Image& image, const Partition& partition, std::string& error) {
    std::array<uint8_t, 64> boot{};
    if (partition.size < boot.size() || !image.Read(partition.offset, boot)) {
        error = "cannot read the partition's boot sector";
        return std::nullopt;
    }
    const uint8_t* b = boot.data();
    Volume v(image, partition.offset);
    v.sectorSize_ = Le16(b + 11);
    const uint32_t perCluster = b[13], reserved = Le16(b + 14), rootEntries = Le16(b + 17);
    // The 16-bit total is 0 when the count does not fit it; the 32-bit field then holds it.
    const uint32_t total = Le16(b + 19) != 0 ? Le16(b + 19) : Le32(b + 32), fatSectors = Le16(b + 22);
    const auto power = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    v.fatCount_ = b[16];
    // Later code divides by the sector size and the cluster size, so zero must be stopped here.
    if (!power(v.sectorSize_) || v.sectorSize_ < 128 || v.sectorSize_ > 4096 || !power(perCluster) || reserved == 0 ||
        v.fatCount_ == 0 || v.fatCount_ > 4 || total == 0) {
        error = "no FAT file system (its boot sector holds no sound parameters)";
        return std::nullopt;
    }
    // FAT32 leaves both of these 16-bit fields at 0 and keeps its FAT size elsewhere and its root
    // in a cluster chain.
    if (fatSectors == 0 || rootEntries == 0) {
        error = "a FAT32 file system, which HUEZA does not write";
        return std::nullopt;
    }
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512. The
    // 64-bit sums keep large field values from wrapping before they are compared.
    const uint64_t rootSectors = (uint64_t{rootEntries} * EntrySize + v.sectorSize_ - 1) / v.sectorSize_;
    const uint64_t dataSector = reserved + uint64_t{v.fatCount_} * fatSectors + rootSectors;
    if (dataSector >= total || uint64_t{total} * v.sectorSize_ > partition.size) {
        error = "a FAT file system larger than its partition";
        return std::nullopt;
    }
    v.clusters_ = static_cast<uint32_t>((total - dataSector) / perCluster);
    // The cluster count alone decides the width of a FAT entry; the boot sector's type text is not
    // consulted.
    v.fatBits_ = v.clusters_ < 4085 ? 12 : v.clusters_ < 65525 ? 16 : 32;
    const uint64_t entries = uint64_t{v.clusters_} + 2;
    // Entries 0 and 1 are reserved, so there are two more than clusters. Twelve-bit entries take a
    // byte and a half: 2849 of them need (8547 + 1) / 2 = 4274 bytes, which the resize below
    // rounds up to 9 sectors of 512. Rounding up also gives Next its second byte for the last
    // entry.
    const uint64_t fatNeeded = v.fatBits_ == 12 ? (entries * 3 + 1) / 2 : entries * 2;
    if (v.fatBits_ == 32 || fatNeeded > uint64_t{fatSectors} * v.sectorSize_) {
        error = v.fatBits_ == 32 ? "a FAT32 file system, which HUEZA does not write" : "a FAT too small for its disk";
        return std::nullopt;
    }
    v.clusterSize_ = v.sectorSize_ * perCluster;
    v.fatStart_ = uint64_t{reserved} * v.sectorSize_;
    v.fatBytes_ = fatSectors * v.sectorSize_;
    v.rootStart_ = v.fatStart_ + uint64_t{v.fatCount_} * v.fatBytes_;
    v.rootEntries_ = rootEntries;
    v.dataStart_ = dataSector * v.sectorSize_;
    // Only the part of the FAT that maps the disk, in whole sectors.
    v.fat_.resize(static_cast<size_t>((fatNeeded + v.sectorSize_ - 1) / v.sectorSize_ * v.sectorSize_));
    if (Result loaded = v.LoadFat(); !loaded) {
        error = loaded.error;
        return std::nullopt;
    }
    return v;
}

// Fills memory from the first FAT copy and forgets unsaved edits and their marks. The size of fat_
// and the sector size must be set before the call.
Result Volume::LoadFat() {
    dirtyFatSectors_.assign(fat_.size() / sectorSize_, false);
    if (!ReadAt(fatStart_, fat_)) return {Why::Io, "cannot read the FAT"};
    return {};
}

// The cluster must be below clusters_ + 2, since there is no range check here. In FAT12 two
// entries share three bytes: cluster 4 is read at offset 6 and takes the low 12 bits, cluster 5 at
// offset 7 and takes the high 12.
uint32_t Volume::Next(uint32_t cluster) const {
    if (fatBits_ == 16) return Le16(&fat_[cluster * 2]);
    const uint32_t pair = Le16(&fat_[cluster + cluster / 2]);
    return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

// Changes the FAT in memory; the disk stays as it is until FlushFat.
void Volume::SetNext(uint32_t cluster, uint32_t next) {
    const uint32_t at = fatBits_ == 16 ? cluster * 2 : cluster + cluster / 2;
    uint32_t value = next;
    if (fatBits_ == 12) {
        const uint32_t pair = Le16(&fat_[at]);
        // The four bits that belong to the neighbouring cluster are kept, or its chain would be
        // redirected.
        value = cluster % 2 != 0 ? (pair & 0x000F) | next << 4 : (pair & 0xF000) | (next & 0xFFF);
    }
    Put16(&fat_[at], value);
    // An entry can straddle two sectors, so both its bytes are marked. With 512-byte sectors,
    // cluster 341 of a FAT12 starts at 341 + 170 = 511 and ends at 512.
    dirtyFatSectors_[at / sectorSize_] = true;
    dirtyFatSectors_[(at + 1) / sectorSize_] = true;
}

// The changed sectors of the FAT, into every copy.
Result Volume::FlushFat() {
    for (size_t s = 0; s < dirtyFatSectors_.size(); ++s) {
        if (!dirtyFatSectors_[s]) continue;
        const std::span<const uint8_t> sector(&fat_[s * sectorSize_], sectorSize_);
        for (uint32_t copy = 0; copy < fatCount_; ++copy) {
            if (!WriteAt(fatStart_ + uint64_t{copy} * fatBytes_ + s * sectorSize_, sector)) {
                return {Why::Io, "cannot write the FAT"};
            }
        }
        // Cleared after the last copy has taken the sector; after a failure the mark stays.
        dirtyFatSectors_[s] = false;
    }
    return {};
}

uint64_t Volume::FreeBytes() const {
    uint64_t free = 0;
    for (uint32_t c = 2; c < clusters_ + 2; ++c) free += Next(c) == 0;
    return free * clusterSize_;
}

// Follows the chain from first and returns its clusters in file order. An entry from FF8h (FAT12)
// or FFF8h (FAT16) up ends it, and the value just below that range marks a bad cluster. After an
// error the list holds the part walked so far and must not be used.
Result Volume::Chain(uint32_t first, std::vector<uint32_t>& clusters) const {
    clusters.clear();
    const uint32_t end = fatBits_ == 12 ? 0xFF8 : 0xFFF8, bad = end - 1;
    // Remembering the clusters passed guarantees that the walk ends even when the FAT points back
    // into the chain.
    std::vector<bool> seen(clusters_ + 2);
    for (uint32_t c = first;;) {
        if (c < 2 || c >= clusters_ + 2)
            return {Why::Broken, "a cluster chain runs outside the disk (cluster " + std::to_string(c) + ")"};
        if (seen[c]) return {Why::Broken, "a cluster chain runs in a loop"};
        seen[c] = true;
        clusters.push_back(c);
        const uint32_t next = Next(c);
        if (next >= end) return {};
        if (next == 0) return {Why::Broken, "a cluster chain is cut short by a free cluster"};
        if (next == bad) return {Why::Broken, "a cluster chain runs into a bad cluster"};
        c = next;
    }
}

// Like Chain, but the length must also fit the size in the entry, so callers can index the
// clusters by offset. An empty file has no cluster at all; one that still names a first cluster is
// reported as longer than its size.
Result Volume::FileChain(const Entry& file, std::vector<uint32_t>& clusters) const {
    clusters.clear();
    if (file.size == 0 && file.firstCluster == 0) return {};
    if (file.firstCluster == 0) return {Why::Broken, file.name + ": its size says clusters, its entry names none"};
    if (Result chained = Chain(file.firstCluster, clusters); !chained)
        return {chained.why, file.name + ": " + chained.error};
    // Rounded up: 2500 bytes in clusters of 1024 need 3.
    const uint64_t needed = (uint64_t{file.size} + clusterSize_ - 1) / clusterSize_;
    if (clusters.size() < needed) return {Why::Broken, file.name + ": its cluster chain is shorter than its size"};
    if (clusters.size() > needed) return {Why::Broken, file.name + ": its cluster chain is longer than its size"};
    return {};
}

// No other chain runs into these clusters, and no other entry starts in them.
Result Volume::OwnChain(const Entry& file, const std::vector<uint32_t>& clusters) const {
    // Two scans are needed. The FAT scan finds a chain that joins this one from outside; the walk
    // finds an entry that starts inside it, which leaves no such link in the FAT. Freeing or
    // overwriting shared clusters would damage the other file.
    std::vector<bool> mine(clusters_ + 2);
    for (uint32_t c : clusters) mine[c] = true;
    Result crossed{Why::Broken, file.name + ": its cluster chain crosses another file's"};
    for (uint32_t c = 2; c < clusters_ + 2; ++c) {
        const uint32_t next = Next(c);
        if (!mine[c] && next >= 2 && next < clusters_ + 2 && mine[next]) return crossed;
    }
    bool shared = false;
    Result walked = Walk([&](const std::string&, const Entry& e) {
        // Entries are told apart by place, because the file itself turns up in the walk too. The
        // bound is needed since Walk passes on entries before their cluster number has been
        // checked; an empty file's 0 is never marked.
        shared = shared || (e.place != file.place && e.firstCluster < clusters_ + 2 && mine[e.firstCluster]);
    });
    if (!walked) return walked;
    return shared ? crossed : Result{};
}

// Loads the whole directory, then sorts its 32-byte slots. The entries exclude deleted slots,
// volume labels, "." and "..". With freeSlots given, it also collects the places where a new entry
// may go, in directory order.
Result Volume::ReadDirectory(const Entry& directory, std::vector<Entry>& entries, FreeSlots* freeSlots) const {
    entries.clear();
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> clusters;
    if (directory.place == 0) {
        bytes.resize(size_t{rootEntries_} * EntrySize);
        if (!ReadAt(rootStart_, bytes)) return {Why::Io, "cannot read the root directory"};
    } else {
        if (directory.firstCluster == 0) return {Why::Broken, directory.name + ": a directory without clusters"};
        if (Result chained = Chain(directory.firstCluster, clusters); !chained) {
            return {chained.why, directory.name + ": " + chained.error};
        }
        bytes.resize(clusters.size() * clusterSize_);
        for (size_t k = 0; k < clusters.size(); ++k) {
            if (!ReadAt(ClusterPlace(clusters[k]), std::span(bytes).subspan(k * clusterSize_, clusterSize_))) {
                return {Why::Io, "cannot read the directory " + directory.name};
            }
        }
    }
    // Turns an offset in the joined bytes into a place on the volume. With 1024-byte clusters,
    // offset 1056 is byte 32 of the chain's second cluster, wherever that lies.
    const auto placeOf = [&](size_t at) {
        return directory.place == 0 ? rootStart_ + at : ClusterPlace(clusters[at / clusterSize_]) + at % clusterSize_;
    };
    std::vector<uint64_t> longName;
    for (size_t at = 0; at < bytes.size(); at += EntrySize) {
        const uint8_t* p = &bytes[at];
        if (p[0] == 0) {  // the end, as DOS reads it: nothing after it is read or written
            if (freeSlots == nullptr) break;
            // Using the end slot for an entry makes the following slot the new end, so that one
            // must be 0 too. Otherwise old bytes behind the marker would come back as entries. The
            // last slot of the directory has nothing behind it and may be used.
            if (at + EntrySize < bytes.size() && bytes[at + EntrySize] != 0) {
                freeSlots->usedPastEnd = true;
            } else {
                freeSlots->places.push_back(placeOf(at));
            }
            break;
        }
        if (p[0] == Deleted) {
            if (freeSlots != nullptr) freeSlots->places.push_back(placeOf(at));
            longName.clear();
        } else if (p[11] == LongNamePiece) {
            // The pieces of a long name stand before their short entry, so they are gathered until
            // it comes; any other kind of slot drops them. This test precedes the label test
            // because the long-name attribute contains the label bit.
            longName.push_back(placeOf(at));
        } else if ((p[11] & Entry::VolumeLabel) != 0 || p[0] == '.') {
            longName.clear();
        } else {
            entries.push_back(ParseEntry(p, placeOf(at)));
            entries.back().longNamePlaces = std::move(longName);
            longName.clear();
        }
    }
    return {};
}

Result Volume::List(const Entry& directory, std::vector<Entry>& entries) const {
    if (!directory.IsDirectory()) return {Why::NotADirectory, directory.name + ": not a directory"};
    return ReadDirectory(directory, entries, nullptr);
}

Result Volume::List(std::string_view path, std::vector<Entry>& entries) const {
    Entry directory;
    if (Result found = Find(path, directory); !found) return found;
    return List(directory, entries);
}

// Starts at the root and lists one directory for each part of the path. Empty parts are skipped,
// so "", "/" and doubled separators work. A file in the middle of a path fails in List as not a
// directory.
Result Volume::Find(std::string_view path, Entry& entry) const {
    entry = RootDirectory();
    std::vector<Entry> entries;
    while (!path.empty()) {
        const size_t cut = FindSeparator(path);
        const std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? "" : path.substr(cut + 1);
        if (part.empty()) continue;
        if (Result listed = List(entry, entries); !listed) return listed;
        const auto named = [part](const Entry& e) { return SameName(e.name, part); };
        const auto it = std::find_if(entries.begin(), entries.end(), named);
        if (it == entries.end()) return {Why::NotFound, std::string(part) + ": no such file or directory"};
        // A broken directory; which of the two is meant cannot be told.
        if (std::count_if(entries.begin(), entries.end(), named) > 1)
            return {Why::Broken, it->name + ": named twice in its directory"};
        entry = *it;
    }
    return {};
}

// Visits the volume's entries, using its own stack instead of recursion. The visitor cannot stop
// the walk and gets a directory's entry before its cluster is checked, so it must test cluster
// numbers itself.
Result Volume::Walk(const std::function<void(const std::string& path, const Entry& entry)>& visit) const {
    std::vector<std::pair<Entry, std::string>> todo{{RootDirectory(), ""}};
    std::vector<bool> seen(clusters_ + 2);
    std::vector<Entry> entries;
    while (!todo.empty()) {
        // Copied out, because pop_back destroys the element and emplace_back below may move the
        // rest.
        const auto [directory, path] = todo.back();
        todo.pop_back();
        if (Result listed = List(directory, entries); !listed) return listed;
        for (const Entry& e : entries) {
            const std::string name = path + "/" + e.name;
            visit(name, e);
            if (!e.IsDirectory()) continue;
            // A directory's first cluster may turn up once in the whole walk; this keeps a
            // directory that contains itself from being walked for ever.
            if (e.firstCluster < 2 || e.firstCluster >= clusters_ + 2 || seen[e.firstCluster]) {
                return {Why::Broken, name + ": a directory in a loop or outside the disk"};
            }
            seen[e.firstCluster] = true;
            todo.emplace_back(e, name);
        }
    }
    return {};
}

// Reads up to one cluster from the start without following the chain, so damage further along does
// not matter here. Asking for more than the file or a cluster holds is refused.
Result Volume::ReadHead(const Entry& file, std::span<uint8_t> bytes) const {
    if (file.IsDirectory() || file.size < bytes.size() || bytes.size() > clusterSize_) {
        return {Why::Refused, file.name + ": shorter than what is to be read"};
    }
    if (bytes.empty()) return {};
    if (file.firstCluster < 2 || file.firstCluster >= clusters_ + 2)
        return {Why::Broken, file.name + ": outside the disk"};
    if (!ReadAt(ClusterPlace(file.firstCluster), bytes)) return {Why::Io, "cannot read " + file.name};
    return {};
}

Result Volume::ReadFile(const Entry& file, std::vector<uint8_t>& bytes) const {
    std::vector<uint32_t> clusters;
    if (file.IsDirectory()) return {Why::Refused, file.name + ": a directory"};
    // The chain check comes before the resize, so the memory taken is backed by clusters that
    // exist. It also keeps the subtraction below from wrapping, as the last cluster starts before
    // the end of the file.
    if (Result chained = FileChain(file, clusters); !chained) return chained;
    bytes.resize(file.size);
    for (size_t k = 0; k < clusters.size(); ++k) {
        const size_t from = k * clusterSize_, piece = std::min<size_t>(clusterSize_, file.size - from);
        if (!ReadAt(ClusterPlace(clusters[k]), std::span(bytes).subspan(from, piece))) {
            return {Why::Io, "cannot read " + file.name};
        }
    }
    return {};
}

// Overwrites the start of an existing file in its own clusters. Bytes past the new ones, the size,
// the date and the FAT are left alone, so the data may be shorter than the file but not longer.
Result Volume::WriteInPlace(const Entry& file, std::span<const uint8_t> bytes) {
    if (image_->WriteProtected()) return {Why::WriteProtected, "the image is write-protected"};
    if (file.IsDirectory() || (file.attributes & Entry::VolumeLabel) != 0)
        return {Why::Refused, file.name + ": not a file"};
    if ((file.attributes & Entry::ReadOnly) != 0) return {Why::ReadOnly, file.name + ": read-only"};
    if (bytes.size() > file.size) return {Why::Refused, file.name + ": shorter than the bytes to be written"};
    // The entry and the FAT as they are on the disk now, not as they were read.
    std::array<uint8_t, EntrySize> stored{};
    if (!ReadAt(file.place, stored)) return {Why::Io, "cannot read the entry of " + file.name};
    const Entry now = ParseEntry(stored.data(), file.place);
    // Time and date are not compared, so a change in them alone does not stop the write.
    if (now.name != file.name || now.firstCluster != file.firstCluster || now.size != file.size ||
        now.attributes != file.attributes) {
        return {Why::Broken, file.name + ": its directory entry changed"};
    }
    std::vector<uint32_t> clusters;
    if (Result loaded = LoadFat(); !loaded) return loaded;
    if (Result chained = FileChain(file, clusters); !chained) return chained;
    if (Result own = OwnChain(file, clusters); !own) return own;
    Undo undo{fat_, {}};  // a save cut short puts the file's old bytes back
    for (size_t k = 0, from = 0; from < bytes.size(); ++k, from += clusterSize_) {
        const size_t piece = std::min<size_t>(clusterSize_, bytes.size() - from);
        if (!Overwrite(undo, ClusterPlace(clusters[k]), bytes.subspan(from, piece)))
            return PutBack(undo, {Why::Io, "cannot write " + file.name});
    }
    return {};
}

// The bytes there kept in the undo before they are written, so that even a half-done write is put back.
Result Volume::Overwrite(Undo& undo, uint64_t place, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> was(bytes.size());
    if (!ReadAt(place, was)) return {Why::Io, "cannot read the image"};
    // Recorded before the write, in the order of writing: PutBack needs the old bytes and that
    // order, Kept the new ones.
    undo.pieces.push_back({place, std::move(was), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    if (!WriteAt(place, bytes)) return {Why::Io, "cannot write the image"};
    return {};
}

// Writes all 32 bytes at entry.place. Offsets 12 to 21, which ParseEntry does not read, become 0.
// The name must pass the strict form of ToShortName, without blanks.
Result Volume::WriteEntry(Undo& undo, const Entry& entry) {
    std::array<uint8_t, EntrySize> bytes{};
    ShortName name;
    if (!ToShortName(entry.name, name)) return {Why::Refused, entry.name + ": not a DOS file name"};
    std::copy(name.begin(), name.end(), bytes.begin());
    bytes[11] = entry.attributes;
    Put16(&bytes[22], entry.time);
    Put16(&bytes[24], entry.date);
    Put16(&bytes[26], entry.firstCluster);
    Put32(&bytes[28], entry.size);
    if (Result written = Overwrite(undo, entry.place, bytes); !written) {
        return {written.why, "cannot write the directory entry of " + entry.name};
    }
    return {};
}

// The entry and its long name marked deleted; its clusters are the caller's to free.
Result Volume::Delete(Undo& undo, const Entry& entry) {
    // One byte per slot is enough. The short entry goes last, so a stop halfway leaves the file
    // reachable by its short name.
    const std::array<uint8_t, 1> mark{Deleted};
    for (uint64_t place : entry.longNamePlaces) {
        if (!Overwrite(undo, place, mark)) return {Why::Io, "cannot delete " + entry.name};
    }
    if (!Overwrite(undo, entry.place, mark)) return {Why::Io, "cannot delete " + entry.name};
    return {};
}

// The read-back of a change: every FAT copy as the FAT in memory, every piece as last written.
Result Volume::Kept(const Undo& undo) const {
    Result lost{Why::Io, "the image did not keep what was written"};
    std::vector<uint8_t> back(fat_.size());
    for (uint32_t copy = 0; copy < fatCount_; ++copy) {
        // The comparison covers the FAT in memory, so FlushFat must have run since the last
        // SetNext.
        if (!ReadAt(fatStart_ + uint64_t{copy} * fatBytes_, back) || back != fat_) return lost;
    }
    std::vector<uint64_t> checked;
    for (auto piece = undo.pieces.rbegin(); piece != undo.pieces.rend(); ++piece) {
        // Newest first, and one check for each place: what was written there earlier has been
        // replaced. A grown directory's cluster, for instance, is first written as zeros and then
        // gets the new entry at the same place.
        if (std::find(checked.begin(), checked.end(), piece->place) != checked.end()) continue;
        checked.push_back(piece->place);
        back.resize(piece->now.size());
        if (!ReadAt(piece->place, back) || back != piece->now) return lost;
    }
    return {};
}

// After a failed step: the pieces as they were, newest first, and the FAT's sectors that differ from
// what it was, in every copy. Each step is tried even when one fails; the first failure is told.
Result Volume::PutBack(const Undo& undo, Result failure) {
    Result first;
    // Where one place was written twice, going backwards makes the oldest bytes the last to land.
    // The write stands left of the && so that it is tried even after an earlier failure.
    for (auto piece = undo.pieces.rbegin(); piece != undo.pieces.rend(); ++piece) {
        if (!WriteAt(piece->place, piece->was) && first) first = {Why::Io, "cannot put the bytes back"};
    }
    fat_ = undo.fat;
    dirtyFatSectors_.assign(dirtyFatSectors_.size(), false);
    std::vector<uint8_t> sector(sectorSize_);
    for (uint32_t copy = 0; copy < fatCount_; ++copy) {
        for (size_t s = 0; s < dirtyFatSectors_.size(); ++s) {
            const uint64_t place = fatStart_ + uint64_t{copy} * fatBytes_ + s * sectorSize_;
            const std::span<const uint8_t> was(&fat_[s * sectorSize_], sectorSize_);
            // The disk is compared instead of trusting the dirty marks, which FlushFat clears for
            // sectors it has already written. A sector that cannot be read is written anyway.
            if (ReadAt(place, sector) && std::equal(was.begin(), was.end(), sector.begin())) continue;
            if (!WriteAt(place, was) && first) first = {Why::Io, "cannot put the FAT back"};
        }
    }
    if (!first) failure.error += "; putting the volume back failed too (" + first.error + ")";
    return failure;
}

// The FAT as the disk holds it now, and only when every copy agrees: a change to it is written to all.
Result Volume::FreshFat() {
    if (Result loaded = LoadFat(); !loaded) return loaded;
    std::vector<uint8_t> copy(fat_.size());
    // Copy 0 is the one LoadFat has just read. With differing copies there is no telling which is
    // right, and a flush would mix them.
    for (uint32_t k = 1; k < fatCount_; ++k) {
        if (!ReadAt(fatStart_ + uint64_t{k} * fatBytes_, copy)) return {Why::Io, "cannot read the FAT"};
        if (copy != fat_) return {Why::Broken, "the disk's FAT copies differ"};
    }
    return {};
}

// The one entry of that name in the directory, if any; a name found twice is a broken directory.
Result Volume::Sibling(const Entry& directory, std::string_view name, std::optional<Entry>& found) const {
    // No match is still a success, with found left empty, so callers have to test it as well.
    found.reset();
    std::vector<Entry> siblings;
    if (Result listed = List(directory, siblings); !listed) return listed;
    for (const Entry& e : siblings) {
        if (!SameName(e.name, name)) continue;
        if (found) return {Why::Broken, e.name + ": named twice in its directory"};
        found = e;
    }
    return {};
}

// Renames within one directory, by rewriting the source's entry where it stands; its data does not
// move. A file that already has the new name is replaced, and its clusters are freed.
Result Volume::Rename(const Entry& directory, std::string_view from, std::string_view to) {
    if (image_->WriteProtected()) return {Why::WriteProtected, "the image is write-protected"};
    if (!IsDosName(to)) return {Why::Refused, std::string(to) + ": not a DOS file name"};
    if (Result loaded = FreshFat(); !loaded) return loaded;
    std::optional<Entry> source, old;
    if (Result found = Sibling(directory, from, source); !found) return found;
    if (!source) return {Why::NotFound, std::string(from) + ": no such file"};
    if (Result found = Sibling(directory, to, old); !found) return found;
    if (source->IsDirectory() || (source->attributes & Entry::VolumeLabel) != 0)
        return {Why::Refused, source->name + ": not a file"};
    std::vector<uint32_t> oldClusters;
    Entry renamed = *source;
    renamed.name = std::string(to);
    // Both names can lead to the same entry, as in a change from "qk.cfg" to "QK.CFG". Without
    // this the file would be deleted as its own predecessor.
    if (old && old->place == source->place) old.reset();
    if (old) {
        if (Result replaceable = Replaceable(*old, oldClusters); !replaceable) return replaceable;
        // The renamed file takes over the attributes of the one it replaces.
        renamed.attributes = old->attributes;
    }
    // The old entry goes first: cut short here, its clusters are only lost, never shared.
    Undo undo{fat_, {}};
    Result step = old ? Delete(undo, *old) : Result{};
    // Runs even after a failed step, which does no harm: the edit is in memory, and PutBack
    // restores the FAT from the undo.
    for (uint32_t c : oldClusters) SetNext(c, 0);
    const std::array<uint8_t, 1> mark{Deleted};  // a long name belongs to the old name only
    for (uint64_t place : source->longNamePlaces) {
        if (step && !Overwrite(undo, place, mark)) step = {Why::Io, "cannot rename " + source->name};
    }
    if (step) step = WriteEntry(undo, renamed);
    if (step) step = FlushFat();
    if (step) step = Kept(undo);
    return step ? step : PutBack(undo, std::move(step));
}

// Deletes the entry first and then frees the chain. The chain is checked to be whole and the
// file's own beforehand, since freeing a shared cluster would offer another file's data to the
// next write.
Result Volume::Remove(const Entry& directory, std::string_view name) {
    if (image_->WriteProtected()) return {Why::WriteProtected, "the image is write-protected"};
    if (Result loaded = FreshFat(); !loaded) return loaded;
    std::optional<Entry> file;
    if (Result found = Sibling(directory, name, file); !found) return found;
    if (!file) return {Why::NotFound, std::string(name) + ": no such file"};
    if (file->IsDirectory() || (file->attributes & Entry::VolumeLabel) != 0)
        return {Why::Refused, file->name + ": not a file"};
    if ((file->attributes & Entry::ReadOnly) != 0) return {Why::ReadOnly, file->name + ": read-only"};
    std::vector<uint32_t> clusters;
    if (Result chained = FileChain(*file, clusters); !chained) return chained;
    if (Result own = OwnChain(*file, clusters); !own) return own;
    // Must be taken before the first SetNext, because it holds the FAT that PutBack returns to.
    Undo undo{fat_, {}};
    Result step = Delete(undo, *file);
    for (uint32_t c : clusters) SetNext(c, 0);
    if (step) step = FlushFat();
    if (step) step = Kept(undo);
    return step ? step : PutBack(undo, std::move(step));
}

// A new cluster would land on a file should an entry start in one the FAT calls free (a lost
// chain), name one outside the disk, or have a size without clusters: such a volume takes no new file.
Result Volume::ClaimedClustersUsed() const {
    Result damage;
    Result walked = Walk([&](const std::string& path, const Entry& e) {
        // Keeps the first damage found; the walk itself runs on, as a visitor cannot end it.
        if (!damage) return;
        const uint32_t c = e.firstCluster;
        const std::string names = path + ": its entry names cluster " + std::to_string(c);
        if (c == 0 && e.size != 0 && !e.IsDirectory()) {
            damage = {Why::Broken, path + ": its size says clusters, its entry names none"};
        } else if (c != 0 && (c < 2 || c >= clusters_ + 2)) {
            damage = {Why::Broken, names + ", outside the disk"};
        } else if (c != 0 && Next(c) == 0) {
            damage = {Why::Broken, names + ", which the FAT calls free (a lost chain; fsck.fat mends it)"};
        }
    });
    // A failed walk outranks the damage found, since part of the volume was then not seen.
    return walked ? damage : walked;
}

// A file another takes the place of: a file, not read-only, its chain whole and its own.
Result Volume::Replaceable(const Entry& old, std::vector<uint32_t>& clusters) const {
    if (old.IsDirectory() || (old.attributes & Entry::VolumeLabel) != 0)
        return {Why::Refused, old.name + ": a directory"};
    if ((old.attributes & Entry::ReadOnly) != 0) return {Why::ReadOnly, old.name + ": read-only"};
    if (Result chained = FileChain(old, clusters); !chained) return chained;
    return OwnChain(old, clusters);
}

// The first free clusters, as many as asked.
Result Volume::TakeFree(uint64_t count, std::vector<uint32_t>& taken) const {
    taken.clear();
    // Picks in ascending order and marks nothing, so a second call before SetNext would return the
    // same clusters. A count of 0 succeeds with an empty list.
    for (uint32_t c = 2; c < clusters_ + 2 && taken.size() < count; ++c) {
        if (Next(c) == 0) taken.push_back(c);
    }
    if (taken.size() == count) return {};
    return {Why::NoSpace, "not enough free space on the disk (" + std::to_string(FreeBytes()) + " bytes free)"};
}

// The cluster zeroed and put at the end of the directory's chain, in the FAT in memory.
Result Volume::GrowDirectory(Undo& undo, const Entry& directory, uint32_t cluster) {
    std::vector<uint32_t> chain;
    if (Result chained = Chain(directory.firstCluster, chain); !chained) return chained;
    // The zeros make the slot after the new entry read as the end of the directory; leftover data
    // would show up as entries.
    if (!Overwrite(undo, ClusterPlace(cluster), std::vector<uint8_t>(clusterSize_)))
        return {Why::Io, "cannot write the directory"};
    SetNext(chain.back(), cluster);
    SetNext(cluster, fatBits_ == 12 ? 0xFFF : 0xFFFF);
    return {};
}

// The bytes into these free clusters, and their chain into the FAT in memory.
Result Volume::WriteChain(Undo& undo, std::span<const uint8_t> bytes, const std::vector<uint32_t>& clusters) {
    std::vector<uint8_t> cluster(clusterSize_);
    for (size_t k = 0; k < clusters.size(); ++k) {
        const size_t from = k * clusterSize_, piece = std::min<size_t>(clusterSize_, bytes.size() - from);
        // The last cluster is padded with zeros: 1500 bytes in clusters of 1024 leave 476 for the
        // second, followed by 548 zeros. The caller passes exactly as many clusters as the bytes
        // need, so the piece is never negative.
        std::fill(std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), piece, cluster.begin()), cluster.end(),
                  0);
        if (!Overwrite(undo, ClusterPlace(clusters[k]), cluster)) return {Why::Io, "cannot write the new file"};
        // Links to the next cluster, or writes the end-of-chain value of the FAT's width after the
        // last.
        SetNext(clusters[k], k + 1 < clusters.size() ? clusters[k + 1] : fatBits_ == 12 ? 0xFFF : 0xFFFF);
    }
    return {};
}

// Writes a complete new file under a temporary name, reads it back, and only then removes an old
// file and gives the new one its name. The old contents therefore stay untouched until the new
// ones are known to be on the disk.
Result Volume::CreateOrReplace(const Entry& directory, std::string_view name, std::span<const uint8_t> bytes,
                               DosStamp stamp) {
    ShortName shortName;
    if (image_->WriteProtected()) return {Why::WriteProtected, "the image is write-protected"};
    if (!ToShortName(name, shortName)) return {Why::Refused, std::string(name) + ": not a DOS file name"};
    if (!directory.IsDirectory()) return {Why::NotADirectory, directory.name + ": not a directory"};
    if (Result loaded = FreshFat(); !loaded) return loaded;
    std::vector<Entry> siblings;
    FreeSlots slots;
    // The free slots are collected in the same pass as the entries, so both describe the same
    // state of the directory.
    if (Result listed = ReadDirectory(directory, siblings, &slots); !listed) return listed;
    const auto named = [&siblings](std::string_view n) {
        return std::find_if(siblings.begin(), siblings.end(), [n](const Entry& e) { return SameName(e.name, n); });
    };
    std::optional<Entry> old;
    std::vector<uint32_t> oldClusters;
    if (const auto it = named(name); it != siblings.end()) {
        if (std::count_if(it, siblings.end(), [name](const Entry& e) { return SameName(e.name, name); }) > 1) {
            return {Why::Broken, it->name + ": named twice in its directory"};
        }
        old = *it;
        if (Result replaceable = Replaceable(*old, oldClusters); !replaceable) return replaceable;
    }
    // The character at index 6 is the digit; it counts from 0 to 9 past names in use, and when all
    // ten are taken the call is refused.
    std::string temporary = "HUEZA$0.TMP";
    while (named(temporary) != siblings.end() && temporary[6] < '9') ++temporary[6];
    if (named(temporary) != siblings.end()) return {Why::Refused, "no temporary name is free in the directory"};
    if (Result claimed = ClaimedClustersUsed(); !claimed) return claimed;

    // The clusters: the file's, then one more when the directory has no free slot.
    const bool grow = slots.places.empty();
    // An added cluster would lie behind the end marker, where no entry is read. The root cannot
    // grow at all, as its area has a fixed size.
    if (grow && slots.usedPastEnd) return {Why::Broken, directory.name + ": a used entry after its end marker"};
    if (grow && directory.place == 0) return {Why::Refused, "the root directory is full"};
    std::vector<uint32_t> taken;
    // For 2500 bytes in clusters of 1024 this asks for 3, or 4 when the directory grows. The old
    // file's clusters still count as used, so the disk needs room for both files at once.
    if (Result free = TakeFree((bytes.size() + clusterSize_ - 1) / clusterSize_ + (grow ? 1 : 0), taken); !free)
        return free;
    Entry made;
    made.name = temporary;
    made.attributes = Entry::Archive;
    made.time = stamp.time;
    made.date = stamp.date;
    // In a grown directory the entry takes the first slot of the new cluster, the last one taken.
    made.place = grow ? ClusterPlace(taken.back()) : slots.places.front();

    // Each step leaves a volume fsck.fat takes: clusters, their FAT entries, the entry; then the swap.
    Undo undo{fat_, {}};
    Result step = grow ? GrowDirectory(undo, directory, taken.back()) : Result{};
    // That cluster now belongs to the directory; left in the list it would become part of the
    // file's chain too.
    if (grow) taken.pop_back();
    made.firstCluster = taken.empty() ? 0 : taken.front();
    made.size = static_cast<uint32_t>(bytes.size());
    if (step) step = WriteChain(undo, bytes, taken);
    if (step) step = FlushFat();
    if (step) step = WriteEntry(undo, made);
    // Last check before anything of the old file is touched; a failure up to here leaves its entry
    // and chain as they were.
    if (step) step = Kept(undo);  // the file, its FAT entries and its entry read back
    if (step && old) step = Delete(undo, *old);
    // Freed in memory after the new clusters were chosen, so the new data cannot land on the old.
    // The disk learns of it in the flush below, once the old entry is gone.
    for (uint32_t c : oldClusters) SetNext(c, 0);
    made.name = std::string(name);
    // The same slot is written again, with the final name; the clusters, size and stamp are
    // unchanged.
    if (step) step = WriteEntry(undo, made);
    if (step) step = FlushFat();
    if (step) step = Kept(undo);
    return step ? step : PutBack(undo, std::move(step));
}

}  // namespace hueza::disk
