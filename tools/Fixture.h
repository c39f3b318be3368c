// Synthetic target files: the signature, chosen item bytes, texts in the string fields, and a
// fixed pattern everywhere else. Nothing in them comes from anywhere but here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

namespace hueza {

// The byte the pattern puts at file offset i.
uint8_t PatternByte(size_t offset);

class TargetFixture {
public:
    // Pattern bytes with the signature, `length` bytes long.
    explicit TargetFixture(size_t length = 4012);
    // Plausible settings and texts: the demo target.
    static TargetFixture Demo();

    TargetFixture& Set(uint16_t position, uint8_t value);           // 1-based, as the image counts
    TargetFixture& Text(uint16_t position, std::string_view sjis);  // the text, then a zero byte
    TargetFixture& Raw(uint16_t position, std::string_view raw);    // bytes as they are
    uint8_t At(uint16_t position) const { return bytes[position - 1u]; }

    bool WriteTo(const std::string& path) const;
    // The image of the first 3500 bytes, and the values HUEZA unpacks from it.
    SettingsImage Image() const;
    ItemValues Values() const;

    std::vector<uint8_t> bytes;
};

}  // namespace hueza
