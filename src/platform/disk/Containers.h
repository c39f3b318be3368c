// The emulators' containers past the first kinds: NFD r0/r1, Virtual98 FDD and HDD, T98 THD, DIM,
// DCP/DCU, SL9821 SLH, a fixed Microsoft VHD, and raw 2HC and 2DD floppies. Each is known by its
// content; the name only words the refusal when the content fits none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/Formats.h"
#include "platform/disk/Storage.h"

namespace hueza::disk {

struct StoredSector {
    uint32_t cylinder, head, sector;
    uint64_t place;  // in the file
};

// Where a container keeps the disk: plain from dataOffset, or sector by sector where sectors says.
struct ContainerLayout {
    Format format = Format::Hdm;
    uint64_t dataOffset = 0, diskSize = 0;
    uint32_t sectorSize = 0, heads = 0, sectorsPerTrack = 0;
    bool writeProtected = false;
    std::vector<StoredSector> sectors;
};

enum class Container { Unknown, Read, Refused };

// Read: layout filled. Refused: the content is one of these kinds that HUEZA cannot take whole;
// error names the kind and why. head holds the file's first bytes.
Container ReadContainer(Storage& storage, std::span<const uint8_t> head, ContainerLayout& layout, Words& error);

// The container a file's ending names ("T98 .thd"), empty for none.
std::string_view HintedContainer(std::string_view name);

}  // namespace hueza::disk
