// The settings codec: where each item lives, the catalogue, and unpack/pack.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "settings/Settings.h"

namespace hueza {
namespace {

// Puts chosen, patterned or random bytes into a settings image, unpacks it into item values, packs
// those back into the same image and compares bytes. Packing changes an existing image rather than
// building one, so bytes that belong to no item must come through untouched. Positions count from
// 1, and several items can share one byte. The catalogue tests then hold the item table to its
// positions, labels, ranges and help kinds.
SettingsImage PatternImage() {
    SettingsImage image{};
    // The factor is odd, so any 256 neighbouring bytes all differ and a read or write at a wrong
    // position is likely to show.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);
    return image;
}

// One stored byte, what the items in it must show after unpacking, and what packing those unedited
// values must write back. The last often differs from the first, since some stored forms are
// normalised.
struct RoundTrip {
    uint16_t position;
    uint8_t stored;
    std::vector<std::pair<uint8_t, uint8_t>> items;  // item, value shown
    uint8_t saved;
};

TEST(Codec, LoadThenSaveRoundTrips) {
    const std::vector<RoundTrip> cases = {
        {3394, 0x07, {{0, 7}}, 0x87},  // bit 7 of the frame byte is always set on save
        {3394, 0xCF, {{0, 79}}, 0xCF},
        {3396, 0x05, {{17, 5}}, 0x85},
        {3387, 2, {{18, 2}}, 3},  // analog is stored as 3
        {3387, 3, {{18, 2}}, 3},
        {3387, 1, {{18, 1}}, 1},
        {3397, 23, {{2, 23}}, 23},              // out of range shows and saves as it is
        {426, 0x08, {{26, 0}, {31, 0}}, 0x00},  // bits 3 and 5 are written as 0
        {426, 0xFF, {{26, 1}, {27, 1}, {28, 1}, {30, 1}, {31, 1}, {32, 1}}, 0xD7},
        {426, 0x41, {{28, 1}, {30, 1}, {26, 0}}, 0x41},
        {3413, 0x02, {{25, 2}, {33, 0}}, 0x02},
        {3413, 0x03, {{25, 3}, {33, 0}}, 0x03},
        {3413, 0x0C, {{25, 0}, {33, 3}}, 0x00},  // Ems40 of 3 is not exactly 1: bit 2 cleared
        {3413, 0x04, {{25, 0}, {33, 1}}, 0x04},
        {3413, 0xFF, {{25, 3}, {33, 63}}, 0x03},
        {422, 0, {{34, 0}}, 0},
        {422, 24, {{34, 25}}, 24},
        {422, 98, {{34, 99}}, 98},
        {422, 255, {{34, 0}}, 0},  // 8-bit: 255 + 1 reads as 0
        {421, 4, {{29, 4}}, 4},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " byte " << int(c.stored));
        SettingsImage image = PatternImage();
        // The byte is planted through the reference that ImageByte returns, so the rest of the
        // pattern stays around it.
        ImageByte(image, c.position) = c.stored;
        ItemValues values{};
        UnpackImage(image, values);
        for (auto [item, value] : c.items) EXPECT_EQ(values[item], value) << "item " << int(item);
        PackImage(values, image);
        EXPECT_EQ(ImageByte(image, c.position), c.saved);
    }
}

TEST(Codec, EditedValuesPackAsTheTargetStoresThem) {
    SettingsImage image = PatternImage();
    ItemValues values{};
    UnpackImage(image, values);
    values[Item::TextLine] = 1;
    values[Item::Back] = 2;
    values[Item::ViewLines] = 2;  // not exactly 1: its bit stays clear
    values[Item::ViewLineEnd] = 1;
    values[Item::Space] = 1;
    values[Item::Ems40] = 1;
    PackImage(values, image);
    EXPECT_EQ(ImageByte(image, 422), 0);
    EXPECT_EQ(ImageByte(image, 3387), 3);
    // The mask keeps only the bits of ViewLines and ViewLineEnd. The byte's other bits come from
    // the pattern and are not this test's concern.
    EXPECT_EQ(ImageByte(image, 426) & 0x06, 0x02);
    // Space holds the low two bits and Ems40 bit 2: 1 + 4 = 5.
    EXPECT_EQ(ImageByte(image, 3413), 0x05);
    // TextLine is stored one lower, but a stored 0 shows as 0, not 1. An edited 1 therefore comes
    // back as 0, while 99 is stored as 98.
    UnpackImage(image, values);
    EXPECT_EQ(values[Item::TextLine], 0);
    values[Item::TextLine] = 99;
    PackImage(values, image);
    EXPECT_EQ(ImageByte(image, 422), 98);
}

// What a load followed at once by a save must make of each item byte.
uint8_t ExpectedAfterRoundTrip(uint16_t position, uint8_t b) {
    switch (position) {
        case 3394:
        case 3396: return static_cast<uint8_t>(b | 0x80);
        // 2 and 3 both show as 2, which is saved as 3.
        case 3387: return b == 2 ? 3 : b;
        case 426: return static_cast<uint8_t>(b & ~0x28);
        // The upper six bits are read as one number, and bit 2 is written only when that number is
        // exactly 1: 0x07 stays 0x07, but 0x0C becomes 0 and 0xFF becomes 0x03.
        case 3413: return static_cast<uint8_t>((b & 0x03) + ((b >> 2) == 1 ? 4 : 0));
        // Adding one on load and taking it off on save cancel out, except that 255 wraps to 0 and
        // 0 is saved as 0.
        case 422: return b == 255 ? 0 : b;
        default: return b;
    }
}

TEST(Codec, RandomImagesChangeOnlyTheItemBytesAndOnlyAsListed) {
    std::set<uint16_t> itemPositions;
    // A set, because items that share a byte repeat its position.
    for (const ItemFacts& item : Items) itemPositions.insert(item.position);
    // The fixed seed gives the same images on every run, so a failure can be repeated from its run
    // number.
    std::mt19937 random(2424);
    for (int run = 0; run < 3000; ++run) {
        SettingsImage before{};
        for (uint8_t& b : before) b = static_cast<uint8_t>(random());
        SettingsImage after = before;
        ItemValues values{};
        UnpackImage(after, values);
        PackImage(values, after);
        for (uint16_t position = 1; position <= ImageSize; ++position) {
            const uint8_t b = ImageByte(before, position);
            // A position outside the set must return its old byte, which catches a pack that
            // writes beyond the items.
            const uint8_t expected = itemPositions.contains(position) ? ExpectedAfterRoundTrip(position, b) : b;
            ASSERT_EQ(ImageByte(after, position), expected) << "position " << position << " run " << run;
        }
    }
}

// Information 1 to Input lie at consecutive positions; the shared bytes are shared.
TEST(Catalogue, ItemsLieAtTheirPositionsAndTheSharedBytesAreShared) {
    // The rule puts item 2 at 3397. Frame and Popup lie outside it and are checked one by one.
    for (uint8_t i = Item::Information1; i <= Item::Input; ++i) EXPECT_EQ(Items[i].position, 3395 + i);
    EXPECT_EQ(Items[Item::Frame].position, 3394);
    EXPECT_EQ(Items[Item::Popup].position, 3396);
    for (uint8_t k :
         {Item::ViewLines, Item::ViewLineEnd, Item::BigSmall, Item::SearchMode, Item::TimeSecond, Item::SideLine})
        EXPECT_EQ(Items[k].position, 426);
    EXPECT_EQ(Items[Item::Space].position, 3413);
    EXPECT_EQ(Items[Item::Ems40].position, 3413);
    EXPECT_EQ(ChildEnvPosition, 429);
}

// Labels are 16 cells each, spelt as the target spells them (its misspelling included).
TEST(Catalogue, LabelsAreSixteenCellsAsTheTargetSpellsThem) {
    // The item table on the screen puts the colon straight after the label, so another length
    // would shift the value. Half-width katakana count as one byte each.
    for (const ItemFacts& item : Items) EXPECT_EQ(item.label.size(), 16u);
    EXPECT_EQ(Items[Item::CurrentDirectory].label, "Directory(\xB6\xDA\xDD\xC4) ");
    EXPECT_EQ(Items[Item::SearchMode].label, "Serach Mode     ");
}

TEST(Catalogue, EachGroupHasItsRangeHelpKindAndColourFlag) {
    struct Row {
        uint8_t item, min, max, help;
        bool color;
    };
    // A few items stand for each group. The colour rows use help kinds 1, 2, 3 and 16, the ones
    // drawn with the colour legend, and DisplayMode is the one row whose range starts at 1.
    const Row rows[] = {
        {Item::Frame, 0, 79, 2, true},        {Item::TitleTime, 0, 15, 16, true},  {Item::Information1, 0, 7, 1, true},
        {Item::Tree, 0, 7, 1, true},          {Item::Function, 0, 63, 3, true},    {Item::Input, 0, 63, 3, true},
        {Item::Popup, 0, 15, 16, true},       {Item::Back, 0, 2, 4, false},        {Item::Green, 0, 15, 5, false},
        {Item::Blue, 0, 15, 5, false},        {Item::YesNo, 0, 1, 6, false},       {Item::BigSmall, 0, 1, 12, false},
        {Item::DisplayMode, 1, 5, 13, false}, {Item::SearchMode, 0, 1, 14, false}, {Item::TimeSecond, 0, 1, 15, false},
        {Item::SideLine, 0, 1, 17, false},    {Item::Ems40, 0, 1, 18, false},      {Item::TextLine, 0, 99, 19, false},
    };
    for (const Row& r : rows) {
        const ItemFacts& info = Items[r.item];
        EXPECT_EQ(info.itemMin, r.min) << int(r.item);
        EXPECT_EQ(info.itemMax, r.max) << int(r.item);
        EXPECT_EQ(info.helpKind, r.help) << int(r.item);
        EXPECT_EQ(info.isColorItem, r.color) << int(r.item);
    }
}

}  // namespace
}  // namespace hueza
