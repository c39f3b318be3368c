// PC-98 floppy and hard-disk images: the container (raw, D88, FDI, HDI, NHD, and those of
// Containers.h), the disk's
// geometry, and the MS-DOS partitions of the PC-98 table. Reads and writes are in disk bytes, the
// container's header and a D88's scattered sectors mapped away.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/Formats.h"
#include "platform/disk/Storage.h"

namespace hueza::disk {

struct StoredSector;
struct ContainerLayout;

// Whether the file's name ends as an image file's does (.hdi, .d88, .nfd ... in either case): such
// a file that is not understood is said to be no image HUEZA can read rather than taken for another.
bool HasImageExtension(std::string_view name);

// A hard disk's layout, where no container stores it: cylinders, heads, sectors per track and
// bytes per sector.
struct Geometry {
    uint32_t cylinders = 0, heads = 0, sectors = 0, sectorSize = 0;
};
// "C/H/S/SIZE" as the user gives it for a raw dump ("615/8/17/512"); nothing when it is not that.
std::optional<Geometry> ParseGeometry(std::string_view text);

// An entry of the PC-98 table that names a partition the emulators mount as MS-DOS (DOSBox-X's
// choice): by its name, or by its mid and an active sid on a disk of this many cylinders.
bool IsMsDosEntry(const uint8_t* entry, uint64_t cylinders);

struct Partition {
    int number = 1;       // 1 for the table's first MS-DOS partition, and for a disk without a table
    uint64_t offset = 0;  // bytes from the disk's start
    uint64_t size = 0;
    std::string name;  // the table's, blanks cut; empty without a table
};

class Image {
public:
    // Recognised by its content; the name only words the error when nothing fits. error is the
    // reason alone ("T98 .thd: ..."); known says whether the content is that of an image kind.
    static std::optional<Image> Open(Storage& storage, std::string_view name, Words& error, bool* known = nullptr);
    static std::optional<Image> Open(Storage& storage, std::string_view name, std::string& error,
                                     bool* known = nullptr);
    // A raw dump of a hard disk (no container) in the geometry given.
    static std::optional<Image> OpenRaw(Storage& storage, const Geometry& geometry, Words& error);
    static std::optional<Image> OpenRaw(Storage& storage, const Geometry& geometry, std::string& error);
    // Whether sector 0 carries the PC-98 partition scheme's mark, as a whole hard disk's does.
    static bool MarkedAsHardDisk(Storage& storage);

    Format GetFormat() const { return format_; }
    bool HardDisk() const;
    uint32_t SectorSize() const { return sectorSize_; }
    uint64_t DiskSize() const { return diskSize_; }
    bool WriteProtected() const { return writeProtected_; }  // the container's own flag (D88, NFD, Virtual98)
    const std::vector<Partition>& Partitions() const { return partitions_; }

    // None, or the storage's failure; WriteProtected for a write to a disk whose flag says so.
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) const;
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes);

private:
    explicit Image(Storage& storage) : storage_(&storage) {}
    bool TakeNhdHeader(const uint8_t* h, uint64_t fileSize, Words& error);
    void TakeFdiHeader(const uint8_t* h);
    void TakeRawSize(uint64_t fileSize);
    bool TakeRawDisk(uint64_t fileSize, Words& error);
    bool TakeGeometry(const Geometry& geometry, uint64_t fileSize, Words& error);
    bool ReadD88Sectors(Words& error);
    bool ReadD88Tracks(std::vector<StoredSector>& found, Words& error);
    bool PlaceSectors(const std::vector<StoredSector>& found, Words& error);
    bool TakeContainer(std::span<const uint8_t> head, std::string_view name, Words& error, bool* known);
    bool TakeLayout(const ContainerLayout& layout, Words& error);
    void ReadPartitionTable();
    template <typename Bytes, typename Access>
    FileFailure Each(uint64_t offset, Bytes bytes, Access access) const;

    Storage* storage_;
    Format format_ = Format::Hdm;
    uint64_t dataOffset_ = 0;  // where the disk starts in the file
    uint64_t diskSize_ = 0;
    uint32_t sectorSize_ = 0;
    uint32_t heads_ = 0;
    uint32_t sectorsPerTrack_ = 0;
    bool writeProtected_ = false;
    std::vector<uint64_t> sectorPlaces_;  // D88, NFD, Virtual98 FDD: each disk sector's place in the file
    std::vector<Partition> partitions_;
};

// The bytes of one part of the disk (a partition's volume), by offsets from its start.
class ImageArea {
public:
    ImageArea() = default;
    ImageArea(Image& image, uint64_t offset) : image_(&image), offset_(offset) {}
    Image& Disk() const { return *image_; }
    FileFailure Read(uint64_t place, std::span<uint8_t> bytes) const { return image_->Read(offset_ + place, bytes); }
    FileFailure Write(uint64_t place, std::span<const uint8_t> bytes) const {
        return image_->Write(offset_ + place, bytes);
    }

private:
    Image* image_ = nullptr;
    uint64_t offset_ = 0;
};

}  // namespace hueza::disk
