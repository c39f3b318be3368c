// The settings model: the image of the target's first 3500 bytes, where each item lives in it,
// what each item is, and the two conversions between the image and the working values.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hueza {

inline constexpr uint16_t ImageSize = 3500;
inline constexpr uint8_t ItemCount = 35;

// Byte p (1-based position) of the target's first 3500 bytes is element p - 1.
using SettingsImage = std::array<uint8_t, ImageSize>;
using ItemValues = std::array<uint8_t, ItemCount>;

// The version text at positions 4..17 (file offsets 3..16).
inline constexpr uint16_t SignaturePosition = 4;
inline constexpr std::string_view TargetSignature = "QK98.COM 2.42 ";

// Entries 1..35 are the positions of items 0..34; entry 36 is the ChildEnv text. Entry 0 is unused.
extern const std::array<uint16_t, 37> PositionTable;
inline constexpr uint16_t ChildEnvPosition = 429;

// Each label is exactly 16 bytes of Shift-JIS, space-padded.
extern const std::array<std::string_view, ItemCount> ItemLabels;

struct ItemInfo {
    uint8_t itemMin;
    uint8_t itemMax;
    uint8_t helpKind;
    bool isColorItem;
};

ItemInfo LookUpItem(uint8_t item);

inline uint8_t ImageByte(const SettingsImage& image, uint16_t position) { return image[position - 1u]; }
inline uint8_t& ImageByte(SettingsImage& image, uint16_t position) { return image[position - 1u]; }

// Fills all 35 values from the image; no range checks.
void UnpackImage(const SettingsImage& image, ItemValues& values);
// Writes the item bytes of the image from the values and touches no other byte.
void PackImage(const ItemValues& values, SettingsImage& image);

}  // namespace hueza
