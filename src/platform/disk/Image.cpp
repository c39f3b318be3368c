/*
 * Recognises a disk image by its content and presents it as one flat run of disk bytes. Open tries
 * the header kinds, then the bare sizes, then the other containers, and whichever matches fills in
 * the geometry and where the data lies. The partition table is read last, because it goes through
 * Read and so needs that mapping. After that, Read and Write both pass through Each, which turns
 * disk offsets into file offsets, either by one fixed shift or sector by sector through
 * sectorPlaces_. The Storage is held by pointer and must outlive the Image.
 */
#include "platform/disk/Image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/disk/Containers.h"

namespace hueza::disk {

namespace {

constexpr uint64_t Raw2hdSize = 1261568;  // 77 cylinders, 2 heads, 8 sectors of 1024 bytes
constexpr uint64_t Raw144Size = 1474560;  // 80 cylinders, 2 heads, 18 sectors of 512 bytes
constexpr size_t D88Tracks = 164;
// 0x20 + 4 * 164 = 688 bytes. Open's head buffer has this size, which also covers the fields read
// from the NHD and FDI headers.
constexpr size_t D88TableEnd = 0x20 + 4 * D88Tracks;

bool PlainGeometry(uint64_t sectorSize, uint64_t sectors, uint64_t heads, uint64_t cylinders, uint64_t size) {
    const bool sizeKnown = sectorSize == 256 || sectorSize == 512 || sectorSize == 1024 || sectorSize == 2048;
    // The product must match exactly: 512 * 17 * 8 * 615 = 42823680 passes only for a disk of that
    // many bytes.
    return sizeKnown && sectors > 0 && heads > 0 && cylinders > 0 && sectorSize * sectors * heads * cylinders == size;
}

// An FDI's (or HDI's) header: its size and the data's, and a geometry that fills the data.
bool IsFdi(const uint8_t* h, size_t headSize, uint64_t fileSize) {
    if (headSize < 32 || Le32(h) != 0) return false;
    const uint32_t header = Le32(h + 8), data = Le32(h + 12);
    // The sum is widened to 64 bits first, so two large 32-bit fields cannot wrap round to a small
    // one.
    return header >= 32 && uint64_t{header} + data <= fileSize &&
           PlainGeometry(Le32(h + 16), Le32(h + 20), Le32(h + 24), Le32(h + 28), data);
}

}  // namespace

// The endings are judged by HintedContainer, which also words TakeContainer's refusal, so the two
// agree on what counts as an image name.
bool HasImageExtension(std::string_view name) { return !HintedContainer(name).empty(); }

// An image with an FDI header counts as a floppy until ReadPartitionTable finds the partition mark
// and turns it into Hdi.
bool Image::HardDisk() const {
    switch (format_) {
        case Format::Hdi:
        case Format::Nhd:
        case Format::Vhd98:
        case Format::Thd:
        case Format::Slh:
        case Format::Vhd:
        case Format::Raw: return true;
        default: return false;
    }
}

std::optional<Image> Image::Open(Storage& storage, std::string_view name, Words& error, bool* known) {
    Image image(storage);
    // Only TakeContainer sets this back to false, so a failed read or a recognised but refused
    // image leaves it true.
    if (known != nullptr) *known = true;
    const uint64_t fileSize = storage.Size();
    std::array<uint8_t, D88TableEnd> head{};
    // A file shorter than the buffer leaves zeros behind its end; headSize tells the tests below
    // how much is real.
    const size_t headSize = static_cast<size_t>(std::min<uint64_t>(fileSize, head.size()));
    if (Failed(storage.Read(0, std::span(head.data(), headSize)))) {
        error = Told("cannot read the image");
        return std::nullopt;
    }
    const uint8_t* h = head.data();
    // Once this mark matches, a bad geometry ends in a refusal and no other kind is tried.
    if (headSize >= 0x120 && std::memcmp(h, "T98HDDIMAGE.R0", 15) == 0) {
        if (!image.TakeNhdHeader(h, fileSize, error)) return std::nullopt;
    } else if (IsFdi(h, headSize, fileSize)) {
        image.TakeFdiHeader(h);
    } else if (headSize == D88TableEnd && Le32(h + 0x1C) == fileSize) {
        image.format_ = Format::D88;
        image.writeProtected_ = h[0x1A] != 0;
        if (!image.ReadD88Sectors(error)) return std::nullopt;
    } else if (fileSize == Raw2hdSize || fileSize == Raw144Size) {
        image.TakeRawSize(fileSize);
    } else if (!image.TakeContainer(std::span(head.data(), headSize), name, error, known)) {
        return std::nullopt;
    }
    // Needs the data offset, disk size and any sector places settled, as it reads through them.
    image.ReadPartitionTable();
    return image;
}

std::optional<Image> Image::Open(Storage& storage, std::string_view name, std::string& error, bool* known) {
    Words words;
    std::optional<Image> image = Open(storage, name, words, known);
    if (!image) error = Worded(words);
    return image;
}

bool Image::TakeNhdHeader(const uint8_t* h, uint64_t fileSize, Words& error) {
    format_ = Format::Nhd;
    dataOffset_ = Le32(h + 0x110);
    heads_ = Le16(h + 0x118);
    sectorsPerTrack_ = Le16(h + 0x11A);
    sectorSize_ = Le16(h + 0x11C);
    diskSize_ = uint64_t{Le32(h + 0x114)} * heads_ * sectorsPerTrack_ * sectorSize_;
    // The product is the one just computed, so what PlainGeometry adds here is the check on the
    // sector size.
    if (dataOffset_ < 0x200 || diskSize_ == 0 || dataOffset_ + diskSize_ > fileSize ||
        !PlainGeometry(sectorSize_, sectorsPerTrack_, heads_, Le32(h + 0x114), diskSize_)) {
        error = Told("an NHD header whose geometry does not fit the file");
        return false;
    }
    return true;
}

// Cannot fail: IsFdi has already checked these same fields against the file's size.
void Image::TakeFdiHeader(const uint8_t* h) {
    format_ = Format::Fdi;  // an HDI once the PC-98 partition table is found
    dataOffset_ = Le32(h + 8);
    diskSize_ = Le32(h + 12);
    sectorSize_ = Le32(h + 16);
    sectorsPerTrack_ = Le32(h + 20);
    heads_ = Le32(h + 24);
}

void Image::TakeRawSize(uint64_t fileSize) {
    // Only two sizes reach this point, so whatever is not the 2HD size is the 1.44 MB one.
    const bool twoHd = fileSize == Raw2hdSize;
    format_ = twoHd ? Format::Hdm : Format::Img;
    diskSize_ = fileSize;
    sectorSize_ = twoHd ? 1024 : 512;
    sectorsPerTrack_ = twoHd ? 8 : 18;
    heads_ = 2;
}

// A D88 keeps each track's sectors in its own order, each behind a header naming it; the disk is
// only understood when they form the plain grid of cylinders, heads and sectors 1..n of one size.
bool Image::ReadD88Sectors(Words& error) {
    std::vector<StoredSector> found;
    return ReadD88Tracks(found, error) && PlaceSectors(found, error);
}

// Every sector's header, track by track, all of one size.
bool Image::ReadD88Tracks(std::vector<StoredSector>& found, Words& error) {
    std::array<uint8_t, D88TableEnd> table{};
    if (Failed(storage_->Read(0, table))) return false;
    uint64_t tableEnd = D88TableEnd;  // the first track marks where the table ends
    // Each track start lowers tableEnd, so a shorter table is not read into track data. With the
    // first track at 672, (672 - 32) / 4 = 160 entries are read instead of 164.
    for (size_t t = 0; t < D88Tracks && 0x20 + 4 * t < tableEnd; ++t) {
        uint64_t place = Le32(table.data() + 0x20 + 4 * t);
        // A zero entry is a track that is not there; should the grid need it, PlaceSectors refuses
        // the disk for the missing sectors.
        if (place == 0) continue;
        tableEnd = std::min(tableEnd, place);
        std::array<uint8_t, 16> header{};
        for (uint32_t s = 0, count = 1; s < count; ++s) {
            if (Failed(storage_->Read(place, header))) {
                error = Told("a D88 track runs past the end of the file");
                return false;
            }
            // The count stands in the sector headers themselves, so the loop starts with 1 to
            // reach the first one and takes the real count from it.
            if (s == 0) count = Le16(header.data() + 4);
            const uint32_t size = Le16(header.data() + 14);
            // The size is stored twice, as a code and in bytes: code 3 means 128 << 3 = 1024. A
            // sectorSize_ of 0 means no sector has been seen yet. Sector number 0 is refused
            // because PlaceSectors subtracts 1 from it.
            if (header[3] > 3 || size != 128u << header[3] || (sectorSize_ != 0 && size != sectorSize_) ||
                header[2] == 0 || header[8] != 0) {
                error = Told("a D88 with sectors of mixed sizes or read errors");
                return false;
            }
            sectorSize_ = size;
            found.push_back({header[0], header[1], header[2], place + 16});
            place += 16 + size;
        }
    }
    return true;
}

// The sectors found, each in its place of the grid they span; each once, none missing.
bool Image::PlaceSectors(const std::vector<StoredSector>& found, Words& error) {
    uint32_t cylinders = 0;
    // The highest numbers seen span the grid. TakeLayout may have set heads and sectors already,
    // and these maxima can only raise them.
    for (const StoredSector& f : found) {
        cylinders = std::max(cylinders, f.cylinder + 1);
        heads_ = std::max(heads_, f.head + 1);
        sectorsPerTrack_ = std::max(sectorsPerTrack_, f.sector);
    }
    const uint64_t sectors = uint64_t{cylinders} * heads_ * sectorsPerTrack_;
    // With the count equal to the grid's size, finding no repeat below also proves that none is
    // missing. 77 cylinders, 2 heads and 8 sectors need exactly 1232 sectors.
    bool grid = !found.empty() && found.size() == sectors;
    sectorPlaces_.assign(grid ? found.size() : 0, 0);
    for (size_t i = 0; grid && i < found.size(); ++i) {
        const StoredSector& f = found[i];
        // Cylinders and heads count from 0, sectors from 1. With 2 heads and 8 sectors, cylinder
        // 1, head 0, sector 3 goes to (1 * 2 + 0) * 8 + 3 - 1 = 18.
        uint64_t& place = sectorPlaces_[(f.cylinder * heads_ + f.head) * sectorsPerTrack_ + f.sector - 1];
        // Zero marks a slot not yet filled; a D88 sector's data cannot lie there, since its place
        // is 16 past its header.
        grid = place == 0;  // each sector once
        place = f.place;
    }
    if (!grid) {
        error = Told("%s whose sectors are not one plain grid (missing, repeated or extra sectors)",
                     ContainerName(format_));
        return false;
    }
    diskSize_ = sectors * sectorSize_;
    return true;
}

// One of the containers of Containers.h, or the line for a file that is none HUEZA reads.
bool Image::TakeContainer(std::span<const uint8_t> head, std::string_view name, Words& error, bool* known) {
    ContainerLayout layout;
    const Container container = ReadContainer(*storage_, head, layout, error);
    if (container == Container::Read) return TakeLayout(layout, error);
    // No container: a whole hard disk dumped as it is carries the PC-98 table's mark.
    if (container == Container::Unknown && head.size() >= 8 && std::memcmp(head.data() + 4, "IPL1", 4) == 0)
        return TakeRawDisk(storage_->Size(), error);
    // Here alone is the content called unknown. A raw hard disk whose geometry was not found
    // returned above with known still true.
    if (container == Container::Unknown) {
        if (known != nullptr) *known = false;
        const std::string_view hinted = HintedContainer(name);
        error = hinted.empty() ? Told("no header or size of a kind it reads")
                               : Told("%s by its name, but not by its content", hinted);
    }
    return false;
}

// Plain behind its header, or its sectors placed as a D88's.
bool Image::TakeLayout(const ContainerLayout& layout, Words& error) {
    format_ = layout.format;
    dataOffset_ = layout.dataOffset;
    diskSize_ = layout.diskSize;
    sectorSize_ = layout.sectorSize;
    heads_ = layout.heads;
    sectorsPerTrack_ = layout.sectorsPerTrack;
    writeProtected_ = layout.writeProtected;
    // Without listed sectors the data is one run from dataOffset_. With them, PlaceSectors works
    // out diskSize_ anew from the grid.
    return layout.sectors.empty() || PlaceSectors(layout.sectors, error);
}

// "IPL1" in sector 0 marks the PC-98 table in sector 1; without it the disk is one volume. The
// table holds as many entries as that one sector does, at most 16.
void Image::ReadPartitionTable() {
    std::array<uint8_t, 8> ipl{};
    if (Failed(Read(0, ipl)) || std::memcmp(ipl.data() + 4, "IPL1", 4) != 0) {
        partitions_.push_back({1, 0, diskSize_, ""});
        return;
    }
    // Both kinds share one header, so the mark on the disk is what tells them apart.
    if (format_ == Format::Fdi) format_ = Format::Hdi;
    // 256-byte sectors hold 8 entries, 512-byte ones 16, and larger ones are cut to 16, which is
    // what the buffer holds.
    const size_t entries = std::min<size_t>(16, sectorSize_ / 32);
    std::array<uint8_t, 16 * 32> table{};
    // A failed read leaves the list empty, which FindTargets reports as a disk without an MS-DOS
    // partition.
    if (Failed(Read(sectorSize_, std::span(table.data(), entries * 32)))) return;
    const uint64_t cylinderSectors = uint64_t{heads_} * sectorsPerTrack_;
    const uint64_t diskSectors = diskSize_ / sectorSize_;
    const uint64_t cylinders = cylinderSectors == 0 ? 0 : diskSectors / cylinderSectors;
    int number = 0;
    for (size_t e = 0; e < entries; ++e) {
        const uint8_t* p = table.data() + 32 * e;
        if (!IsMsDosEntry(p, cylinders)) continue;
        // Numbers count the accepted entries and not the table's slots, so skipped entries leave
        // no gaps.
        ++number;
        // With 8 heads and 17 sectors a cylinder has 136 sectors, so a start at cylinder 1, head
        // 0, sector 0 is sector 136, byte 69632 at 512 bytes each.
        const uint64_t start = Le16(p + 10) * cylinderSectors + uint64_t{p[9]} * sectorsPerTrack_ + p[8];
        // The end names its last cylinder, which the partition fills.
        const uint64_t end = std::min(diskSectors, (Le16(p + 14) + uint64_t{1}) * cylinderSectors);
        std::string name(reinterpret_cast<const char*>(p + 16), 16);
        // Cuts at the first NUL or after the last non-blank, whichever comes first. An all-blank
        // name gives npos + 1, which wraps to 0 and leaves it empty.
        name = name.substr(0, std::min(name.find('\0'), name.find_last_not_of(' ') + 1));
        // An end that is not past the start gives size 0 rather than a wrapped subtraction.
        partitions_.push_back({number, start * sectorSize_, end > start ? (end - start) * sectorSize_ : 0, name});
    }
}

bool IsMsDosEntry(const uint8_t* entry, uint64_t cylinders) {
    const auto named = [entry](std::string_view prefix) {
        return std::equal(prefix.begin(), prefix.end(), entry + 16,
                          [](char known, uint8_t c) { return known == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    };
    // A matching name is enough, whatever the mid, the sid or the end cylinder say.
    if (named("MS-DOS") || named("MSDOS") || named("WINDOWS")) return true;
    const uint8_t mid = entry[0], sid = entry[1];
    const bool dos = mid == 0x20 || (mid >= 0xA1 && mid <= 0xAF);
    const bool active = sid == 0x81 || sid == 0x91 || sid == 0xA1 || sid == 0xE1;
    // TakeRawDisk passes UINT64_MAX, which switches the end check off while the geometry is still
    // unknown.
    return dos && active && Le16(entry + 14) <= cylinders;
}

template <typename Bytes, typename Access>
FileFailure Image::Each(uint64_t offset, Bytes bytes, Access access) const {
    // The offset is tested first, so the subtraction cannot wrap. A request reaching past the
    // disk's end is refused whole.
    if (offset > diskSize_ || bytes.size() > diskSize_ - offset) return FileFailure::Io;
    if (sectorPlaces_.empty()) return access(dataOffset_ + offset, bytes);
    while (!bytes.empty()) {
        // Neighbouring disk sectors may lie apart in the file, so a request is split at sector
        // ends. With 1024-byte sectors, 1000 bytes at 1500 become 548 bytes from 476 within sector
        // 1, then 452 from sector 2.
        const uint64_t within = offset % sectorSize_;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes.size(), sectorSize_ - within));
        const FileFailure failure =
            access(sectorPlaces_[static_cast<size_t>(offset / sectorSize_)] + within, bytes.first(piece));
        // Pieces already passed on stay done, so a failed write may have changed part of its
        // range.
        if (failure != FileFailure::None) return failure;
        bytes = bytes.subspan(piece);
        offset += piece;
    }
    return FileFailure::None;
}

FileFailure Image::Read(uint64_t offset, std::span<uint8_t> bytes) const {
    return Each(offset, bytes, [this](uint64_t place, std::span<uint8_t> b) { return storage_->Read(place, b); });
}

FileFailure Image::Write(uint64_t offset, std::span<const uint8_t> bytes) {
    // Checked before the range, so a protected disk gives this answer for a bad offset too.
    if (writeProtected_) return FileFailure::WriteProtected;
    return Each(offset, bytes,
                [this](uint64_t place, std::span<const uint8_t> b) { return storage_->Write(place, b); });
}

FileFailure MemoryStorage::Read(uint64_t offset, std::span<uint8_t> bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return FileFailure::Io;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
    return FileFailure::None;
}

FileFailure MemoryStorage::Write(uint64_t offset, std::span<const uint8_t> bytes) {
    // The buffer keeps its size: a write past the end is refused, not made to grow it.
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return FileFailure::Io;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return FileFailure::None;
}

}  // namespace hueza::disk
