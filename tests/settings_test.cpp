// The settings codec: where each item lives, the catalogue, and unpack/pack.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "settings/Settings.h"

namespace hueza {
namespace {

SettingsImage PatternImage() {
    SettingsImage image{};
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);
    return image;
}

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
    values[34] = 1;
    values[18] = 2;
    values[26] = 2;  // not exactly 1: its bit stays clear
    values[27] = 1;
    values[25] = 1;
    values[33] = 1;
    PackImage(values, image);
    EXPECT_EQ(ImageByte(image, 422), 0);
    EXPECT_EQ(ImageByte(image, 3387), 3);
    EXPECT_EQ(ImageByte(image, 426) & 0x06, 0x02);
    EXPECT_EQ(ImageByte(image, 3413), 0x05);
    UnpackImage(image, values);
    EXPECT_EQ(values[34], 0);
    values[34] = 99;
    PackImage(values, image);
    EXPECT_EQ(ImageByte(image, 422), 98);
}

// What a load followed at once by a save must make of each item byte.
uint8_t ExpectedAfterRoundTrip(uint16_t position, uint8_t b) {
    switch (position) {
        case 3394:
        case 3396: return static_cast<uint8_t>(b | 0x80);
        case 3387: return b == 2 ? 3 : b;
        case 426: return static_cast<uint8_t>(b & ~0x28);
        case 3413: return static_cast<uint8_t>((b & 0x03) + ((b >> 2) == 1 ? 4 : 0));
        case 422: return b == 255 ? 0 : b;
        default: return b;
    }
}

TEST(Codec, RandomImagesChangeOnlyTheItemBytesAndOnlyAsListed) {
    std::set<uint16_t> itemPositions;
    for (const ItemFacts& item : Items) itemPositions.insert(item.position);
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
            const uint8_t expected = itemPositions.contains(position) ? ExpectedAfterRoundTrip(position, b) : b;
            ASSERT_EQ(ImageByte(after, position), expected) << "position " << position << " run " << run;
        }
    }
}

TEST(Catalogue, PositionsLabelsAndGroups) {
    // Items 2..13 and 14..16 lie at consecutive positions; the shared bytes are shared.
    for (int i = 2; i <= 16; ++i) EXPECT_EQ(Items[static_cast<size_t>(i)].position, 3395 + i);
    EXPECT_EQ(Items[Item::Frame].position, 3394);
    EXPECT_EQ(Items[Item::Popup].position, 3396);
    for (int k : {27, 28, 29, 31, 32, 33}) EXPECT_EQ(Items[static_cast<size_t>(k - 1)].position, 426);
    EXPECT_EQ(Items[Item::Space].position, 3413);
    EXPECT_EQ(Items[Item::Ems40].position, 3413);
    EXPECT_EQ(ChildEnvPosition, 429);

    for (const ItemFacts& item : Items) EXPECT_EQ(item.label.size(), 16u);
    EXPECT_EQ(Items[11].label, "Directory(\xB6\xDA\xDD\xC4) ");
    EXPECT_EQ(Items[30].label, "Serach Mode     ");

    struct Row {
        uint8_t item, min, max, help;
        bool color;
    };
    const Row rows[] = {
        {0, 0, 79, 2, true},   {1, 0, 15, 16, true},   {2, 0, 7, 1, true},    {13, 0, 7, 1, true},
        {14, 0, 63, 3, true},  {16, 0, 63, 3, true},   {17, 0, 15, 16, true}, {18, 0, 2, 4, false},
        {19, 0, 15, 5, false}, {21, 0, 15, 5, false},  {22, 0, 1, 6, false},  {28, 0, 1, 12, false},
        {29, 1, 5, 13, false}, {30, 0, 1, 14, false},  {31, 0, 1, 15, false}, {32, 0, 1, 17, false},
        {33, 0, 1, 18, false}, {34, 0, 99, 19, false},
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
