/*
 * Recognises a disk image's container by its magic text, its header's shape or its size, and works
 * out where the sectors lie in the file. ReadContainer runs the tests in order; each reader
 * answers Read with the layout filled in, Refused with the reason in error, or Unknown, which lets
 * the next test go on. Plain layouts are an offset, a size and a geometry, checked mostly by
 * Plain, while containers that file sectors one by one go through SectorList. HintedContainer
 * stands apart and judges by the name's ending alone.
 */
#include "platform/disk/Containers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hueza::disk {

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The cast comes before the shift: Be16's result would otherwise be promoted to int, and a high
// half of 0x8000 or more would overflow it.
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2); }

// The length test keeps memcmp inside head. A magic that ends in a zero byte must come as a
// string_view with its length given, since a bare literal stops before that byte.
bool Starts(std::span<const uint8_t> head, std::string_view magic) {
    return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

Container Refuse(Words& error, Words why) {
    error = std::move(why);
    return Container::Refused;
}

// A hard disk kept plain behind a header of its own, in NP2's bounds.
Container Plain(ContainerLayout& layout, Format format, uint64_t dataOffset, uint64_t sectorSize, uint64_t sectors,
                uint64_t heads, uint64_t cylinders, uint64_t fileSize, Words& error) {
    const bool sizeKnown = sectorSize == 256 || sectorSize == 512 || sectorSize == 1024;
    const bool inBounds =
        sectors >= 1 && sectors <= 255 && heads >= 1 && heads <= 255 && cylinders >= 1 && cylinders <= 65535;
    // A size or count out of bounds makes this 0, which the next test refuses. The largest
    // product, 1024 * 255 * 255 * 65535, is about 4.4 million million and fits 64 bits. For
    // example, 512-byte sectors, 17 a track, 8 heads and 615 cylinders give 42,823,680 bytes. A
    // file longer than that is accepted.
    const uint64_t size = sizeKnown && inBounds ? sectorSize * sectors * heads * cylinders : 0;
    if (size == 0 || dataOffset + size > fileSize)
        return Refuse(error, Told("%s: a geometry that does not fit the file", ContainerName(format)));
    // Filled in only after the checks, so a refusal leaves the caller's layout as it was. The
    // empty sector list goes with data that lies in one run from dataOffset.
    layout = {format,
              dataOffset,
              size,
              static_cast<uint32_t>(sectorSize),
              static_cast<uint32_t>(heads),
              static_cast<uint32_t>(sectors),
              false,
              {}};
    return Container::Read;
}

// The sector IDs an emulator's floppy container lists, each checked the same way: on the track it
// is filed under (NP2 looks a sector up by track, DOSBox-X by its ID), of one size, read without
// an error and not deleted data, whose place a write can keep.
class SectorList {
public:
    SectorList(Format format, uint64_t fileSize) : format_(format), fileSize_(fileSize) {}
    // Reads cylinder, head, sector number and size code from the first four bytes of id. Nothing
    // is recorded until every check has passed, and one refusal ends the caller's whole read.
    bool Add(size_t track, const uint8_t* id, bool clean, uint64_t place, Words& error) {
        // Size code 2 gives 512 bytes and 3 gives 1024. A code above 7 becomes 0 and is refused
        // below, which also keeps the shift in range.
        const uint32_t size = id[3] <= 7 ? 128u << id[3] : 0;
        // Tracks count both heads: track 5 must hold IDs with cylinder 2 and head 1. The first
        // sector accepted sets the size that all later ones must have.
        if (id[0] != track / 2 || id[1] != track % 2 || id[2] == 0 || size == 0 ||
            (sectorSize_ != 0 && size != sectorSize_))
            return Fail(error, Told("%s: a sector filed under another track, or of another size", Name()));
        if (!clean) return Fail(error, Told("%s: a sector kept with a read error or as deleted data", Name()));
        if (place + size > fileSize_) return Fail(error, Told("%s: a sector past the end of the file", Name()));
        sectorSize_ = size;
        sectors_.push_back({id[0], id[1], id[2], place});
        return true;
    }
    uint32_t SectorSize() const { return sectorSize_; }
    // Moves the collected sectors out, so it is called once, at the end. Offset, disk size, heads
    // and sectors per track stay 0 in the layout, as each sector carries its own place.
    Container Done(ContainerLayout& layout, bool writeProtected, Words& error) {
        if (sectors_.empty()) return Refuse(error, Told("%s: no sectors", Name()));
        layout = {format_, 0, 0, sectorSize_, 0, 0, writeProtected, std::move(sectors_)};
        return Container::Read;
    }
    static bool Fail(Words& error, Words why) {
        error = std::move(why);
        return false;
    }
    std::string_view Name() const { return ContainerName(format_); }

private:
    Format format_;
    uint64_t fileSize_;
    uint32_t sectorSize_ = 0;
    std::vector<StoredSector> sectors_;
};

constexpr size_t NfdTracks = 163, NfdSlots = 26, NfdIdBytes = 16;

// r0: 26 ID slots per track, the data one sector after another in slot order.
Container ReadNfd0(Storage& storage, std::span<const uint8_t> head, ContainerLayout& layout, Words& error) {
    const uint64_t fileSize = storage.Size();
    // 163 * 26 * 16 is 67,808 bytes; with the 0x120 bytes before it, the header must claim at
    // least 68,096.
    std::vector<uint8_t> ids(NfdTracks * NfdSlots * NfdIdBytes);
    const uint64_t headerSize = Le32(&head[0x110]);
    if (headerSize < 0x120 + ids.size() || Failed(storage.Read(0x120, ids)))
        return Refuse(error, Told("NFD r0: a header shorter than its sector table"));
    SectorList list(Format::Nfd0, fileSize);
    uint64_t place = headerSize;
    for (size_t slot = 0; slot < NfdTracks * NfdSlots; ++slot) {
        const uint8_t* id = &ids[slot * NfdIdBytes];
        // An unused slot has no data in the file, so place must not move for it.
        if (id[0] == 0xFF) continue;
        // The slot's position gives the track: slot 27 is on track 1. SectorSize is set by the
        // time Add returns true, so place can move on by it, even after the first sector.
        if (!list.Add(slot / NfdSlots, id, id[5] == 0 && id[6] == 0, place, error)) return Container::Refused;
        place += list.SectorSize();
    }
    return list.Done(layout, head[0x114] != 0, error);
}

// r1: a block of sector and special-read headers per track; the data track after track, each
// track's sectors first, then its special reads' data.
Container ReadNfd1(Storage& storage, std::span<const uint8_t> head, ContainerLayout& layout, Words& error) {
    const uint64_t fileSize = storage.Size();
    std::array<uint8_t, 164 * 4> tracks{};
    if (Failed(storage.Read(0x120, tracks))) return Refuse(error, Told("NFD r1: a header cut short"));
    SectorList list(Format::Nfd1, fileSize);
    // The data has no offsets of its own: place is carried through all tracks, so each sector and
    // special read must be counted, or every later sector would be found at the wrong place.
    uint64_t place = Le32(&head[0x110]);
    for (size_t t = 0; t < 164; ++t) {
        const uint32_t at = Le32(&tracks[4 * t]);
        // A track without a header block has no data either, so place stays.
        if (at == 0) continue;
        std::array<uint8_t, 16> trackHead{};
        if (Failed(storage.Read(at, trackHead))) return Refuse(error, Told("NFD r1: a track header past the end"));
        const size_t count = Le16(trackHead.data()), diags = Le16(&trackHead[2]);
        // Both counts are 16-bit, which bounds this allocation at about 2 MB whatever the file
        // says.
        std::vector<uint8_t> headers((count + diags) * 16);
        if (Failed(storage.Read(at + 16, headers))) return Refuse(error, Told("NFD r1: a track header past the end"));
        for (size_t s = 0; s < count; ++s) {
            const uint8_t* id = &headers[16 * s];
            // NP2 skips a retried sector's extra copies, DOSBox-X and MAME do not: they disagree.
            if (id[10] != 0)
                return Refuse(error, Told("NFD r1: a sector kept with retries, which emulators read apart"));
            if (!list.Add(t, id, id[5] == 0 && id[6] == 0, place, error)) return Container::Refused;
            place += list.SectorSize();
        }
        for (size_t d = 0; d < diags; ++d) {
            const uint8_t* diag = &headers[16 * (count + d)];
            // The byte at 9 counts further copies of the data after the first: 2 there with a
            // length of 1024 moves place on by 3072. The 64-bit factor keeps the product from
            // wrapping.
            place += (1 + uint64_t{diag[9]}) * Le32(diag + 10);
        }
    }
    return list.Done(layout, head[0x114] != 0, error);
}

// Each ID points at its sector's data; a sector kept as a fill byte alone has none to write into.
Container ReadVfd(Storage& storage, std::span<const uint8_t> head, ContainerLayout& layout, Words& error) {
    if (!Starts(head, std::string_view("VFD1.00\0", 8)) && !Starts(head, std::string_view("VFD1.01\0", 8)))
        return Refuse(error, Told("Virtual98 .fdd of a version other than 1.00 or 1.01"));
    std::vector<uint8_t> ids(160 * 26 * 12);
    if (Failed(storage.Read(0xDC, ids))) return Refuse(error, Told("Virtual98 .fdd: a header cut short"));
    SectorList list(Format::Vfd, storage.Size());
    for (size_t slot = 0; slot < 160 * 26; ++slot) {
        const uint8_t* id = &ids[slot * 12];
        // A slot marked 0xFF or left all zeros holds no sector and is passed over before its data
        // offset is looked at.
        if (id[0] == 0xFF || std::all_of(id, id + 12, [](uint8_t b) { return b == 0; })) continue;
        const uint32_t at = Le32(id + 8);
        if (id[4] != 0xFF || at == 0 || at == 0xFFFFFFFF)
            return Refuse(error,
                          Told("Virtual98 .fdd with sectors kept as a fill byte, which have nowhere to be written"));
        // The place comes from the ID itself, so unlike in the NFD readers a skipped slot has no
        // effect on the sectors after it.
        if (!list.Add(slot / 26, id, id[5] == 0, at, error)) return Container::Refused;
    }
    return list.Done(layout, Le16(&head[0x88]) != 0, error);
}

struct DcpShape {
    uint8_t code;
    uint32_t tracks, sectors, sectorSize;
    bool alike;  // NP2 and MAME lay it out alike, all sectors of one size
};
// Shapes that are not alike stay in the table so that such a file is recognised and refused with
// its reason, instead of going on to the later tests as unknown.
constexpr DcpShape DcpShapes[] = {{0x01, 154, 8, 1024, true},  {0x02, 160, 15, 512, true}, {0x03, 160, 18, 512, true},
                                  {0x04, 160, 8, 512, true},   {0x05, 160, 9, 512, true},  {0x08, 154, 9, 1024, false},
                                  {0x11, 154, 26, 256, false}, {0x19, 160, 16, 256, true}, {0x21, 154, 26, 256, false}};

// No mark: a known media code, a track map of 0 and 1, and the size the map or the flag gives.
Container ReadDcp(std::span<const uint8_t> head, uint64_t fileSize, ContainerLayout& layout, Words& error) {
    const auto* const shape =
        std::find_if(std::begin(DcpShapes), std::end(DcpShapes), [&](const DcpShape& d) { return d.code == head[0]; });
    // With no magic to go by, a mismatch here means some other kind of file, so the answer is
    // Unknown and not a refusal. The map is bytes 1 to 0xA0, and 0xA1 is the flag for all tracks.
    if (shape == std::end(DcpShapes) || head[0xA1] > 1 ||
        !std::all_of(head.begin() + 1, head.begin() + 0xA1, [](uint8_t b) { return b <= 1; }))
        return Container::Unknown;
    const uint64_t trackBytes = uint64_t{shape->sectors} * shape->sectorSize;
    // Counts only the tracks the shape has; map entries beyond them, as with 154 of 160, are left
    // out.
    const uint64_t mapped =
        static_cast<uint64_t>(std::count(head.begin() + 1, head.begin() + 1 + shape->tracks, uint8_t{1}));
    const bool all = head[0xA1] == 1 || mapped == shape->tracks;
    // For code 0x01 a track is 8 * 1024 = 8192 bytes: all 154 make a file of 162 + 1,261,568 =
    // 1,261,730 bytes, 100 mapped ones 819,362. Refusals come only after this exact match.
    if (fileSize != 0xA2 + (all ? shape->tracks : mapped) * trackBytes) return Container::Unknown;
    if (!shape->alike) return Refuse(error, Told("DCP of a media code whose layout the emulators read apart"));
    if (!all) return Refuse(error, Told("DCP with tracks left out, which have nowhere to be written"));
    layout = {Format::Dcp, 0xA2, shape->tracks * trackBytes, shape->sectorSize, 2, shape->sectors, false, {}};
    return Container::Read;
}

struct FloppyShape {
    uint8_t code;
    uint32_t sectors, sectorSize;
};

constexpr FloppyShape DimShapes[] = {{0, 8, 1024}, {2, 15, 512}, {9, 18, 512}};

Container ReadDim(std::span<const uint8_t> head, uint64_t fileSize, ContainerLayout& layout, Words& error) {
    const auto* const shape = std::find_if(std::begin(DimShapes), std::end(DimShapes),
                                           [&](const FloppyShape& s) { return s.code == head[0]; });
    // The header's text has already named the container, so an unlisted media code is refused, not
    // passed on as unknown.
    if (shape == std::end(DimShapes)) return Refuse(error, Told("DIM of a media whose sector numbers are not 1 to n"));
    const uint64_t cylinderBytes = 2ull * shape->sectors * shape->sectorSize;
    // The first test keeps the subtractions from wrapping below zero. A cylinder is both heads: 2
    // * 8 * 1024 = 16,384 bytes for code 0, so 77 cylinders need a file of 1,261,824 bytes. Fewer
    // cylinders than usual are accepted.
    if (fileSize <= 0x100 || (fileSize - 0x100) % cylinderBytes != 0 || (fileSize - 0x100) / cylinderBytes > 85)
        return Refuse(error, Told("DIM whose size is not whole cylinders of its media"));
    layout = {Format::Dim, 0x100, fileSize - 0x100, shape->sectorSize, 2, shape->sectors, false, {}};
    return Container::Read;
}

// T98's header is the cylinder count and zeros; the geometry is fixed.
bool IsThd(std::span<const uint8_t> head, uint64_t fileSize) {
    // 67,584 bytes. There is no magic, so a count other than 0, a header otherwise zero and the
    // exact file size must all agree; 100 cylinders need 6,758,656 bytes.
    constexpr uint64_t cylinderBytes = 8 * 33 * 256;
    return Le16(head.data()) != 0 &&
           std::all_of(head.begin() + 2, head.begin() + 0x100, [](uint8_t b) { return b == 0; }) &&
           fileSize == 0x100 + Le16(head.data()) * cylinderBytes;
}

// The footer closes the file; its checksum is kept, as no write touches it.
Container ReadVhd(Storage& storage, std::span<const uint8_t> head, ContainerLayout& layout, Words& error) {
    const uint64_t fileSize = storage.Size();
    std::array<uint8_t, 512> footer{};
    // The size is tested first, as fileSize - 512 would wrap for a shorter file.
    const bool closed = fileSize >= 512 && !Failed(storage.Read(fileSize - 512, footer)) &&
                        std::memcmp(footer.data(), "conectix", 8) == 0;
    if (!closed) {
        // Dynamic and differencing disks keep a copy of the footer at the front, so one that lost
        // its end is still named for what it is.
        if (Starts(head, "conectix"))
            return Refuse(error, Told("Microsoft VHD, dynamic or differencing: only fixed ones are read"));
        return Container::Unknown;
    }
    uint32_t sum = 0;
    // The checksum's own four bytes count as 0, as it cannot cover itself; the stored value is the
    // complement of the sum.
    for (size_t i = 0; i < footer.size(); ++i) sum += i >= 0x40 && i < 0x44 ? 0 : footer[i];
    if (~sum != Be32(&footer[0x40])) return Refuse(error, Told("Microsoft VHD whose footer's checksum is wrong"));
    if (Be32(&footer[0x0C]) >> 16 != 1) return Refuse(error, Told("Microsoft VHD of a version other than 1"));
    if (Be32(&footer[0x3C]) != 2)
        return Refuse(error, Told("Microsoft VHD, dynamic or differencing: only fixed ones are read"));
    // The footer is taken off the file size, so the disk described can never reach into it and no
    // sector write can change it.
    return Plain(layout, Format::Vhd, 0, 512, footer[0x3B], footer[0x3A], Be16(&footer[0x38]), fileSize - 512, error);
}

// NP2 takes the disk's length from the sector count, not from the geometry.
Container ReadVhd98(std::span<const uint8_t> head, uint64_t fileSize, ContainerLayout& layout, Words& error) {
    if (!Starts(head, "VHD1.00")) return Refuse(error, Told("Virtual98 .hdd of a version other than 1.00"));
    const uint64_t sectorSize = Le16(&head[0x8E]), total = Le32(&head[0x94]);
    // Plain checks the geometry first, so sectorSize is known to be 256, 512 or 1024 when the
    // sector count is multiplied by it below.
    const Container c =
        Plain(layout, Format::Vhd98, 0xDC, sectorSize, head[0x90], head[0x91], Le16(&head[0x92]), fileSize, error);
    if (c != Container::Read) return c;
    if (total == 0 || 0xDC + total * sectorSize > fileSize)
        return Refuse(error, Told("Virtual98 .hdd: a sector count that does not fit the file"));
    layout.diskSize = total * sectorSize;
    return c;
}

// 2HC, 640 and 720 KB: 80 cylinders, 2 heads of 512-byte sectors, known by size alone.
bool ReadRawFloppy(uint64_t fileSize, ContainerLayout& layout) {
    // The sizes are 1,228,800, 655,360 and 737,280 bytes. All differ, so the order does not
    // matter, and one byte more or less is no match.
    for (const uint32_t sectors : {15U, 8U, 9U}) {
        if (fileSize != 160ULL * sectors * 512) continue;
        const Format format = sectors == 15 ? Format::Raw2hc : sectors == 8 ? Format::Raw640 : Format::Raw720;
        layout = {format, 0, fileSize, 512, 2, sectors, false, {}};
        return true;
    }
    return false;
}

struct Hint {
    std::string_view ending;
    std::string_view container;
};

// Endings must be in lower case here, as the comparison folds only the letters of the name it is
// given.
constexpr Hint Hints[] = {
    {"hdm", "raw 2HD floppy"},
    {"img", "raw floppy"},
    {"d88", "D88"},
    {"d98", "D88"},
    {"fdi", "FDI"},
    {"hdi", "HDI"},
    {"nhd", "NHD"},
    {"nfd", "NFD"},
    {"fdd", "Virtual98 .fdd"},
    {"hdd", "Virtual98 .hdd"},
    {"thd", "T98 .thd"},
    {"dim", "DIM"},
    {"dcp", "DCP"},
    {"dcu", "DCU"},
    {"slh", "SL9821 .slh"},
    {"vhd", "Microsoft VHD"},
    {"hd5", "raw 2HC floppy"},
    {"dd6", "raw 640 KB floppy"},
    {"dd9", "raw 720 KB floppy"},
};

}  // namespace

std::string_view HintedContainer(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: disks.d88/GAME has no
    // ending.
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
    const std::string_view ending = name.substr(dot + 1);
    // Folds ASCII letters by hand, so the result does not depend on the locale.
    const auto same = [](char known, char c) { return known == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    for (const Hint& h : Hints)
        if (ending.size() == h.ending.size() && std::equal(h.ending.begin(), h.ending.end(), ending.begin(), same))
            return h.container;
    return {};
}

// Tests go from the surest to the loosest: magic texts first, then headers known only by their
// shape, then size alone. The readers index head without checks of their own, relying on the size
// test here.
Container ReadContainer(Storage& storage, std::span<const uint8_t> head, ContainerLayout& layout, Words& error) {
    if (head.size() < 0x200) return Container::Unknown;  // each one's header or footer is larger
    if (Starts(head, std::string_view("T98FDDIMAGE.R0\0", 15))) return ReadNfd0(storage, head, layout, error);
    if (Starts(head, std::string_view("T98FDDIMAGE.R1\0", 15))) return ReadNfd1(storage, head, layout, error);
    // Only the start of the version is matched, as with VHD1. below: the reader then refuses an
    // unfamiliar version by name, where a full match would let it pass as unknown.
    if (Starts(head, "VFD1.")) return ReadVfd(storage, head, layout, error);
    if (Starts(head, "VHD1.")) return ReadVhd98(head, storage.Size(), layout, error);
    if (Starts(head, "HDIM"))
        return Plain(layout, Format::Slh, 0x200, Le32(&head[0x0C]), Le32(&head[0x18]), Le32(&head[0x14]),
                     Le32(&head[0x10]), storage.Size(), error);
    if (std::memcmp(&head[0xAB], "DIFC HEADER", 11) == 0) return ReadDim(head, storage.Size(), layout, error);
    if (Starts(head, "QFI\xFB")) return Refuse(error, Told("QEMU QCOW2, which HUEZA does not read"));
    if (IsThd(head, storage.Size()))
        return Plain(layout, Format::Thd, 0x100, 256, 33, 8, Le16(head.data()), storage.Size(), error);
    // Unknown goes on to the next test, while a refusal ends the search and keeps its reason.
    if (const Container dcp = ReadDcp(head, storage.Size(), layout, error); dcp != Container::Unknown) return dcp;
    if (ReadRawFloppy(storage.Size(), layout)) return Container::Read;
    // Comes last because its mark is at the file's end; its Unknown is the answer for the whole
    // search.
    return ReadVhd(storage, head, layout, error);
}

}  // namespace hueza::disk
