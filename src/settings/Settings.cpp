/*
 * Converts between the bytes of a settings image and the plain numbers the editor works with.
 * UnpackImage reads each item from its position in the Items table, and PackImage writes it back
 * there. Most items are copied as they are; the rest are masked, shifted, offset or gathered as
 * bits in a shared byte, so a change to one direction usually needs its counterpart in the other.
 */
#include "settings/Settings.h"

namespace hueza {

namespace {

// The target stores the analog background as 3.
constexpr uint8_t StoredAnalog = 3;
// Of the Ems40 bits a save writes only the lowest.
constexpr uint8_t Ems40Bit = 0x04;

uint8_t ItemByte(const SettingsImage& image, uint8_t item) { return ImageByte(image, Items[item].position); }
uint8_t& ItemByte(SettingsImage& image, uint8_t item) { return ImageByte(image, Items[item].position); }

// Gives 1 wherever the bit sits, so 0x20 under mask 0x20 reads as 1, the value FlagBits expects
// for on.
uint8_t Bit(uint8_t byte, uint8_t mask) { return (byte & mask) != 0 ? 1 : 0; }
uint8_t Switch(const SettingsImage& image, uint8_t item) { return Bit(ItemByte(image, item), Items[item].mask); }

// A flag counts as on only when its value is exactly 1.
uint8_t FlagBits(uint8_t value, uint8_t mask) { return value == 1 ? mask : 0; }
uint8_t SwitchBits(const ItemValues& values, uint8_t item) { return FlagBits(values[item], Items[item].mask); }

}  // namespace

void UnpackImage(const SettingsImage& image, ItemValues& values) {
    using namespace Item;
    values[Frame] = ItemByte(image, Frame) & Items[Frame].mask;
    // The loops depend on the order of the item numbers: an item added inside a range is copied
    // whole, without a mask.
    for (uint8_t item = TitleTime; item <= Input; ++item) values[item] = ItemByte(image, item);
    values[Popup] = ItemByte(image, Popup) & Items[Popup].mask;
    values[Back] = ItemByte(image, Back) == StoredAnalog ? BackAnalog : ItemByte(image, Back);
    for (uint8_t item = Green; item <= Cursor; ++item) values[item] = ItemByte(image, item);
    // Masked because the Ems40 bits lie in the same byte.
    values[Space] = ItemByte(image, Space) & Items[Space].mask;
    values[ViewLines] = Switch(image, ViewLines);
    values[ViewLineEnd] = Switch(image, ViewLineEnd);
    values[BigSmall] = Switch(image, BigSmall);
    values[DisplayMode] = ItemByte(image, DisplayMode);
    values[SearchMode] = Switch(image, SearchMode);
    values[TimeSecond] = Switch(image, TimeSecond);
    values[SideLine] = Switch(image, SideLine);
    // A byte of 0x05 gives 1 here, and 0x0C gives 3.
    values[Ems40] = static_cast<uint8_t>(ItemByte(image, Ems40) >> 2);  // bits 2..7 taken as a number
    const uint8_t lines = ItemByte(image, TextLine);
    values[TextLine] = lines == 0 ? 0 : static_cast<uint8_t>(lines + 1u);  // 8-bit: 255 reads as 0
}

// Writes only at the items' positions; other bytes of the image keep what they held.
void PackImage(const ItemValues& values, SettingsImage& image) {
    using namespace Item;
    // For values below 128 this sets the top bit: 15 is stored as 143 and 72 as 200.
    ItemByte(image, Frame) = static_cast<uint8_t>(values[Frame] + 128u);
    for (uint8_t item = TitleTime; item <= Input; ++item) ItemByte(image, item) = values[item];
    ItemByte(image, Popup) = static_cast<uint8_t>(values[Popup] + 128u);
    ItemByte(image, Back) = values[Back] == BackAnalog ? StoredAnalog : values[Back];
    for (uint8_t item = Green; item <= Space; ++item) ItemByte(image, item) = values[item];
    // The six switches share one byte, rebuilt from nothing.
    uint8_t& flags = ItemByte(image, ViewLines);
    flags = static_cast<uint8_t>(SwitchBits(values, ViewLines) | SwitchBits(values, ViewLineEnd) |
                                 SwitchBits(values, BigSmall));
    ItemByte(image, DisplayMode) = values[DisplayMode];
    // Joined to the three bits already there; a plain assignment would drop them.
    flags = static_cast<uint8_t>(flags | SwitchBits(values, SearchMode) | SwitchBits(values, TimeSecond) |
                                 SwitchBits(values, SideLine));
    // Space has just written this byte whole.
    uint8_t& shared = ItemByte(image, Ems40);
    // The addition needs Space's value to leave bit 0x04 clear: Space 1 with Ems40 on gives 5.
    shared = static_cast<uint8_t>(shared + FlagBits(values[Ems40], Ems40Bit));
    // Stored one lower, so 25 becomes 24; 0 is kept apart because subtracting would turn it into
    // 255.
    ItemByte(image, TextLine) = values[TextLine] == 0 ? 0 : static_cast<uint8_t>(values[TextLine] - 1u);
}

}  // namespace hueza
