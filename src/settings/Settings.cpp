#include "settings/Settings.h"

namespace hueza {

const std::array<uint16_t, 37> PositionTable = {
    0,
    3394, 3395, 3397, 3398, 3399, 3400, 3401, 3402, 3403, 3404, 3405, 3406,  // items 0..11
    3407, 3408, 3409, 3410, 3411, 3396, 3387, 3388, 3389, 3390, 3385, 3386,  // items 12..23
    3412, 3413, 426, 426, 426, 421, 426, 426, 426, 3413, 422,                // items 24..34
    ChildEnvPosition,
};

const std::array<std::string_view, ItemCount> ItemLabels = {
    "Frame           ", "Title/Time      ", "Information 1   ", "Information 2   ",
    "File Attribute  ", "File(System)    ", "File(Hidden)    ", "File(ReadOnly)  ",
    "File(Normal)    ", "Volume Label    ", "Directory       ",
    "Directory(\xB6\xDA\xDD\xC4) ",  // Directory(ｶﾚﾝﾄ), four one-byte katakana
    "View/Help       ", "Tree            ", "Function        ", "Select          ",
    "Input           ", "Popup           ", "Back            ", "A_RGB(Green)    ",
    "A_RGB(Red)      ", "A_RGB(Blue)     ", "YesNo           ", "Click           ",
    "Cursor          ", "Space           ", "View Mode(Line) ", "View Mode(CR)   ",
    "Big/Small       ", "Display Mode    ", "Serach Mode     ", "Time(Second)    ",
    "SideLine        ", "Ems40           ", "TextLine        ",
};

ItemInfo LookUpItem(uint8_t item) {
    if (item == 0) return {0, 79, 2, true};
    if (item == 1 || item == 17) return {0, 15, 16, true};
    if (item <= 13) return {0, 7, 1, true};
    if (item <= 16) return {0, 63, 3, true};
    if (item == 18) return {0, 2, 4, false};
    if (item <= 21) return {0, 15, 5, false};
    if (item <= 28) return {0, 1, static_cast<uint8_t>(item - 16), false};
    if (item == 29) return {1, 5, 13, false};
    if (item <= 31) return {0, 1, static_cast<uint8_t>(item - 16), false};
    if (item == 32) return {0, 1, 17, false};
    if (item == 33) return {0, 1, 18, false};
    return {0, 99, 19, false};
}

namespace {

uint8_t ItemByte(const SettingsImage& image, uint8_t item) { return ImageByte(image, PositionTable[item + 1u]); }
uint8_t& ItemByte(SettingsImage& image, uint8_t item) { return ImageByte(image, PositionTable[item + 1u]); }

uint8_t Bit(uint8_t byte, uint8_t mask) { return (byte & mask) != 0 ? 1 : 0; }

// A flag counts as on only when its value is exactly 1.
uint8_t FlagBits(uint8_t value, uint8_t mask) { return value == 1 ? mask : 0; }

}  // namespace

void UnpackImage(const SettingsImage& image, ItemValues& values) {
    values[0] = ItemByte(image, 0) & 0x7F;
    for (uint8_t item = 1; item <= 16; ++item) values[item] = ItemByte(image, item);
    values[17] = ItemByte(image, 17) & 0x7F;
    values[18] = ItemByte(image, 18) == 3 ? 2 : ItemByte(image, 18);  // the target stores analog as 3
    for (uint8_t item = 19; item <= 24; ++item) values[item] = ItemByte(image, item);
    const uint8_t flags = ImageByte(image, 426);
    const uint8_t shared = ImageByte(image, 3413);
    values[25] = shared & 0x03;
    values[26] = Bit(flags, 0x04);
    values[27] = Bit(flags, 0x02);
    values[28] = Bit(flags, 0x01);
    values[29] = ItemByte(image, 29);
    values[30] = Bit(flags, 0x40);
    values[31] = Bit(flags, 0x10);
    values[32] = Bit(flags, 0x80);
    values[33] = static_cast<uint8_t>(shared >> 2);
    const uint8_t lines = ItemByte(image, 34);
    values[34] = lines == 0 ? 0 : static_cast<uint8_t>(lines + 1u);  // 8-bit: 255 reads as 0
}

void PackImage(const ItemValues& values, SettingsImage& image) {
    ItemByte(image, 0) = static_cast<uint8_t>(values[0] + 128u);
    for (uint8_t item = 1; item <= 16; ++item) ItemByte(image, item) = values[item];
    ItemByte(image, 17) = static_cast<uint8_t>(values[17] + 128u);
    ItemByte(image, 18) = values[18] == 2 ? 3 : values[18];
    for (uint8_t item = 19; item <= 25; ++item) ItemByte(image, item) = values[item];
    uint8_t& flags = ImageByte(image, 426);
    flags = static_cast<uint8_t>(FlagBits(values[26], 0x04) | FlagBits(values[27], 0x02) | FlagBits(values[28], 0x01));
    ItemByte(image, 29) = values[29];
    flags = static_cast<uint8_t>(flags | FlagBits(values[30], 0x40) | FlagBits(values[31], 0x10) |
                                 FlagBits(values[32], 0x80));
    uint8_t& shared = ImageByte(image, 3413);
    shared = static_cast<uint8_t>(shared + FlagBits(values[33], 0x04));
    ItemByte(image, 34) = values[34] == 0 ? 0 : static_cast<uint8_t>(values[34] - 1u);
}

}  // namespace hueza
