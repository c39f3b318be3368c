// The settings model: the image of the target's first 3500 bytes, the one table of what each of
// the 35 items is and where it lives, and the two conversions between the image and the working values.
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

// The target's first bytes as last read from it, so a save that stops part-way can put them back.
struct TargetBytes {
    SettingsImage bytes{};
    uint16_t length = 0;
    uint32_t fileLength = 0;  // the whole file's, so a save can tell that another file took its place
};

// The version text at positions 4..17 (file offsets 3..16).
inline constexpr uint16_t SignaturePosition = 4;
inline constexpr std::string_view TargetSignature = "QK98.COM 2.42 ";
// The image carries that version text: the start-up and the front door take no other file.
inline bool CarriesSignature(const SettingsImage& image) {
    return std::string_view(reinterpret_cast<const char*>(image.data() + SignaturePosition - 1),
                            TargetSignature.size()) == TargetSignature;
}

// The short text exported as ChildEnv; no item holds it.
inline constexpr uint16_t ChildEnvPosition = 429;

namespace Item {
inline constexpr uint8_t Frame = 0, TitleTime = 1, Information1 = 2, Information2 = 3, FileAttribute = 4,
                         FileSystem = 5, FileHidden = 6, FileReadOnly = 7, FileNormal = 8, VolumeLabel = 9,
                         Directory = 10, CurrentDirectory = 11, ViewHelp = 12, Tree = 13, Function = 14, Select = 15,
                         Input = 16, Popup = 17, Back = 18, Green = 19, Red = 20, Blue = 21, YesNo = 22, Click = 23,
                         Cursor = 24, Space = 25, ViewLines = 26, ViewLineEnd = 27, BigSmall = 28, DisplayMode = 29,
                         SearchMode = 30, TimeSecond = 31, SideLine = 32, Ems40 = 33, TextLine = 34;
inline constexpr uint8_t Last = TextLine;
}  // namespace Item

// The three analog levels of the background: green, red, blue.
inline bool IsLevelItem(uint8_t item) { return item >= Item::Green && item <= Item::Blue; }

// The Back item's value for the analog background.
inline constexpr uint8_t BackAnalog = 2;

struct ItemFacts {
    uint16_t position;       // of the item's byte in the image; some items share one
    uint8_t mask;            // the bits of that byte the item holds
    std::string_view label;  // exactly 16 bytes of Shift-JIS, space-padded
    uint8_t itemMin, itemMax;
    uint8_t helpKind;  // 1..19
    bool isColorItem;  // it has a colour sample
};

// Indexed by item number.
inline constexpr std::array<ItemFacts, ItemCount> Items = {{
    {3394, 0x7F, "Frame           ", 0, 79, 2, true},
    {3395, 0xFF, "Title/Time      ", 0, 15, 16, true},
    {3397, 0xFF, "Information 1   ", 0, 7, 1, true},
    {3398, 0xFF, "Information 2   ", 0, 7, 1, true},
    {3399, 0xFF, "File Attribute  ", 0, 7, 1, true},
    {3400, 0xFF, "File(System)    ", 0, 7, 1, true},
    {3401, 0xFF, "File(Hidden)    ", 0, 7, 1, true},
    {3402, 0xFF, "File(ReadOnly)  ", 0, 7, 1, true},
    {3403, 0xFF, "File(Normal)    ", 0, 7, 1, true},
    {3404, 0xFF, "Volume Label    ", 0, 7, 1, true},
    {3405, 0xFF, "Directory       ", 0, 7, 1, true},
    {3406, 0xFF, "Directory(\xB6\xDA\xDD\xC4) ", 0, 7, 1, true},  // Directory(ｶﾚﾝﾄ), four one-byte katakana
    {3407, 0xFF, "View/Help       ", 0, 7, 1, true},
    {3408, 0xFF, "Tree            ", 0, 7, 1, true},
    {3409, 0xFF, "Function        ", 0, 63, 3, true},
    {3410, 0xFF, "Select          ", 0, 63, 3, true},
    {3411, 0xFF, "Input           ", 0, 63, 3, true},
    {3396, 0x7F, "Popup           ", 0, 15, 16, true},
    {3387, 0xFF, "Back            ", 0, 2, 4, false},
    {3388, 0xFF, "A_RGB(Green)    ", 0, 15, 5, false},
    {3389, 0xFF, "A_RGB(Red)      ", 0, 15, 5, false},
    {3390, 0xFF, "A_RGB(Blue)     ", 0, 15, 5, false},
    {3385, 0xFF, "YesNo           ", 0, 1, 6, false},
    {3386, 0xFF, "Click           ", 0, 1, 7, false},
    {3412, 0xFF, "Cursor          ", 0, 1, 8, false},
    {3413, 0x03, "Space           ", 0, 1, 9, false},
    {426, 0x04, "View Mode(Line) ", 0, 1, 10, false},
    {426, 0x02, "View Mode(CR)   ", 0, 1, 11, false},
    {426, 0x01, "Big/Small       ", 0, 1, 12, false},
    {421, 0xFF, "Display Mode    ", 1, 5, 13, false},
    {426, 0x40, "Serach Mode     ", 0, 1, 14, false},  // "Serach" as the screen has always spelt it
    {426, 0x10, "Time(Second)    ", 0, 1, 15, false},
    {426, 0x80, "SideLine        ", 0, 1, 17, false},
    {3413, 0xFC, "Ems40           ", 0, 1, 18, false},
    {422, 0xFF, "TextLine        ", 0, 99, 19, false},
}};

inline uint8_t ImageByte(const SettingsImage& image, uint16_t position) { return image[position - 1u]; }
inline uint8_t& ImageByte(SettingsImage& image, uint16_t position) { return image[position - 1u]; }

// Fills all 35 values from the image; no range checks.
void UnpackImage(const SettingsImage& image, ItemValues& values);
// Writes the item bytes of the image from the values and touches no other byte.
void PackImage(const ItemValues& values, SettingsImage& image);

}  // namespace hueza
