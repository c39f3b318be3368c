// A PC-98 hard disk dumped as it is (dd of the disk or of a CF card): no container, so the
// geometry the partition table counts in is found from the table and the FAT boot sectors, or
// given by the user.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/disk/Image.h"

namespace hueza::disk {

namespace {

constexpr uint32_t RawSectorSizes[] = {512, 256};
// Tried first, so that a usual disk costs a read or two: IDE, SASI, SCSI and large IDE layouts.
constexpr std::pair<uint32_t, uint32_t> UsualLayouts[] = {{8, 17},  {8, 33},  {4, 33},  {6, 33}, {8, 32},
                                                          {16, 63}, {15, 63}, {16, 17}, {8, 25}, {8, 26}};
constexpr uint32_t MostHeads = 16, MostSectors = 63;

// A FAT boot sector at the disk's sector lba whose own heads and sectors per track are these, with
// logical sectors no smaller than the disk's.
bool BootSectorSays(Storage& storage, uint64_t lba, uint32_t sectorSize, uint32_t heads, uint32_t sectors) {
    std::array<uint8_t, 32> b{};
    if (lba * sectorSize + b.size() > storage.Size() || Failed(storage.Read(lba * sectorSize, b))) return false;
    const uint32_t logical = Le16(b.data() + 11);
    return (b[0] == 0xEB || b[0] == 0xE9) && logical >= sectorSize && logical <= 4096 &&
           (logical & (logical - 1)) == 0 && b[13] != 0 && Le16(b.data() + 24) == sectors &&
           Le16(b.data() + 26) == heads;
}

// The heads and sectors per track under which the entry's start holds a boot sector that says so.
bool FindLayout(Storage& storage, const uint8_t* entry, uint32_t sectorSize, Geometry& found) {
    const uint32_t sector = entry[8], head = entry[9], cylinder = Le16(entry + 10);
    const auto fits = [&](uint32_t heads, uint32_t sectors) {
        const uint64_t lba = (uint64_t{cylinder} * heads + head) * sectors + sector;
        if (head >= heads || sector >= sectors || !BootSectorSays(storage, lba, sectorSize, heads, sectors))
            return false;
        found = {0, heads, sectors, sectorSize};
        return true;
    };
    for (const auto& [heads, sectors] : UsualLayouts)
        if (fits(heads, sectors)) return true;
    for (uint32_t heads = 1; heads <= MostHeads; ++heads) {
        for (uint32_t sectors = 1; sectors <= MostSectors; ++sectors)
            if (fits(heads, sectors)) return true;
    }
    return false;
}

}  // namespace

std::optional<Geometry> ParseGeometry(std::string_view text) {
    std::array<uint32_t, 4> n{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < n.size(); ++i) {
        if (i > 0 && (at == end || *at++ != '/')) return std::nullopt;
        const auto [next, failed] = std::from_chars(at, end, n[i]);
        if (failed != std::errc() || next == at || n[i] == 0) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return Geometry{n[0], n[1], n[2], n[3]};
}

bool Image::MarkedAsHardDisk(Storage& storage) {
    std::array<uint8_t, 8> ipl{};
    return storage.Size() >= 512 && !Failed(storage.Read(0, ipl)) && std::memcmp(ipl.data() + 4, "IPL1", 4) == 0;
}

std::optional<Image> Image::OpenRaw(Storage& storage, const Geometry& geometry, Words& error) {
    Image image(storage);
    if (!image.TakeGeometry(geometry, storage.Size(), error)) return std::nullopt;
    image.ReadPartitionTable();
    return image;
}

std::optional<Image> Image::OpenRaw(Storage& storage, const Geometry& geometry, std::string& error) {
    Words words;
    std::optional<Image> image = OpenRaw(storage, geometry, words);
    if (!image) error = Worded(words);
    return image;
}

bool Image::TakeGeometry(const Geometry& g, uint64_t fileSize, Words& error) {
    format_ = Format::Raw;
    const uint64_t size = uint64_t{g.cylinders} * g.heads * g.sectors * g.sectorSize;
    const bool sizeKnown = g.sectorSize == 256 || g.sectorSize == 512 || g.sectorSize == 1024;
    const std::string given = std::to_string(g.cylinders) + "/" + std::to_string(g.heads) + "/" +
                              std::to_string(g.sectors) + "/" + std::to_string(g.sectorSize);
    Words why;
    if (!sizeKnown) {
        why = Told("the geometry given (%s) has a sector size other than 256, 512 or 1024", given);
    } else if (g.heads > 255 || g.sectors > 255) {
        why = Told("the geometry given (%s) has more than 255 heads or sectors per track", given);
    } else if (size > fileSize) {
        why = Told("the geometry given (%s) is %s bytes, more than the disk's %s", given, std::to_string(size),
                   std::to_string(fileSize));
    }
    if (!why.format.empty()) {
        error = why;
        return false;
    }
    diskSize_ = size;
    sectorSize_ = g.sectorSize;
    heads_ = g.heads;
    sectorsPerTrack_ = g.sectors;
    return true;
}

// The table is read for each sector size it may be counted in; the first MS-DOS partition whose
// boot sector lies where its start says, under heads and sectors its BPB names, settles all three.
bool Image::TakeRawDisk(uint64_t fileSize, Words& error) {
    format_ = Format::Raw;
    bool entryFound = false;
    for (const uint32_t sectorSize : RawSectorSizes) {
        std::array<uint8_t, 16 * 32> table{};
        const size_t entries = std::min<size_t>(16, sectorSize / 32);
        if (Failed(storage_->Read(sectorSize, std::span(table.data(), entries * 32)))) continue;
        for (size_t e = 0; e < entries; ++e) {
            const uint8_t* entry = table.data() + 32 * e;
            if (!IsMsDosEntry(entry, UINT64_MAX)) continue;
            entryFound = true;
            Geometry g;
            if (!FindLayout(*storage_, entry, sectorSize, g)) continue;
            heads_ = g.heads;
            sectorsPerTrack_ = g.sectors;
            sectorSize_ = sectorSize;
            diskSize_ = fileSize - fileSize % sectorSize;
            return true;
        }
    }
    error = entryFound ? Told(
                             "a raw PC-98 hard disk (IPL1 in sector 0) whose geometry could not be derived: no FAT "
                             "boot sector at the start of an MS-DOS partition names the heads and sectors per track "
                             "(256- and 512-byte sectors, up to 16 heads and 63 sectors tried); name it as "
                             "IMAGE::geometry=CYLINDERS/HEADS/SECTORS/SECTOR-SIZE::PATH (hueza --help)")
                       : Told(
                             "a raw PC-98 hard disk (IPL1 in sector 0) whose geometry could not be derived: its "
                             "partition table (sector 1) has no MS-DOS partition; name it as "
                             "IMAGE::geometry=CYLINDERS/HEADS/SECTORS/SECTOR-SIZE::PATH (hueza --help)");
    return false;
}

}  // namespace hueza::disk
