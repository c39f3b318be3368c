// The console layer the program draws and reads through: the Shift-JIS and UTF-8 decoding, the
// five remapped keys and the cursor sequences, and the analog background preview's traffic.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "Harness.h"
#include "HeadlessRun.h"
#include "console/Encoding.h"

namespace hueza::test {
namespace {

// The one lead-byte test and UTF-8 decoder that the program, the screen and the keyboard share.
TEST(Encoding, LeadBytesAndUtf8Sequences) {
    for (int b = 0; b < 256; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsSjisLead(static_cast<uint8_t>(b)), lead) << b;
    }
    const struct {
        std::string_view bytes;
        char32_t code;
    } cases[] = {
        {"", 0},
        {"A", 'A'},
        {"\xC2\xA5", 0xA5},        // ¥
        {"\xE8\xA1\xA8", 0x8868},  // 表
        {"\xF0\x9F\x98\x80", 0x1F600},
        {"\xE8\xA1", 0xFFFD},  // cut short
        {"\xF0\x9F\x98", 0xFFFD},
        {"\xE2\x94\x80rest", 0x2500},  // only the first sequence counts
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.code) << c.bytes;
    EXPECT_EQ(Utf8Length('A'), 1);
    EXPECT_EQ(Utf8Length(0xC2), 2);
    EXPECT_EQ(Utf8Length(0xE8), 3);
    EXPECT_EQ(Utf8Length(0xF0), 4);
}

TEST(KeyRemapping, FiveKeysAreKeptRemappedOneByOneAndPutBack) {
    HeadlessRun s(TargetFixture::Demo());
    const Machine& m = s.m();
    std::vector<Traffic> dc;
    for (const Traffic& t : TrafficOf(m, Traffic::Kind::Interrupt))
        if (t.a == 0xDC && t.regs.ax != 0) dc.push_back(t);
    ASSERT_EQ(dc.size(), 10u);  // still running: the restore has not happened
    const uint16_t order[5] = {0x19, 0x1C, 0x1A, 0x1B, 0x1E};
    const uint8_t codes[5] = {0x05, 0x18, 0x13, 0x04, 0x48};
    const uint8_t consoleCodes[5] = {0x3A, 0x3D, 0x3B, 0x3C, 0x3F};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(dc[i].regs.Cl(), 0x0C);
        EXPECT_EQ(dc[i].regs.ax, order[i]);
        EXPECT_EQ(dc[i].data, (std::vector<uint8_t>{0, consoleCodes[i], 0, 0, 0, 0}));  // the console's own
        EXPECT_EQ(dc[5 + i].regs.Cl(), 0x0D);
        EXPECT_EQ(dc[5 + i].regs.ax, order[i]);
        EXPECT_EQ(dc[5 + i].data, (std::vector<uint8_t>{codes[i], 0, 0, 0, 0, 0}));
        EXPECT_EQ(dc[5 + i].regs.data, dc[5].regs.data);  // one field reused for all five
    }
    EXPECT_EQ(m.Keys().EditingKeys()[4][0], 0x05);

    // The cursor sequences go one character at a time through INT 21h function 06h.
    std::string sent;
    for (const Traffic& t : TrafficOf(m, Traffic::Kind::Interrupt))
        if (t.a == 0x21 && t.regs.Ah() == 0x06) sent += static_cast<char>(t.regs.Dl());
    EXPECT_EQ(sent, "\x1B[>5h");

    // The remapped keys drive the editor: HELP does nothing, up wraps to the last item.
    HeadlessRun keys(TargetFixture::Demo(), Keys{key::Help, key::Up});
    EXPECT_EQ(keys.LookAt(74, 14), "yellow reverse");  // item 34's field in yellow reverse
}

std::vector<std::string> PreviewTraffic(const Machine& m) {
    std::vector<std::string> out;
    for (const Traffic& t : m.TrafficSent()) {
        if (t.kind == Traffic::Kind::Interrupt && t.a == 0x18) {
            std::string call = "18/" + std::to_string(t.regs.Ah());
            if (t.regs.Ah() == 0x42) call.append("/").append(std::to_string(t.regs.Ch()));
            out.push_back(call);
        } else if (t.kind == Traffic::Kind::Port) {
            out.push_back("port" + std::to_string(t.a) + "=" + std::to_string(t.b));
        } else if (t.kind == Traffic::Kind::SegmentWords) {
            out.push_back("fill" + std::to_string(t.a) + "=" + std::to_string(t.value) + "x" + std::to_string(t.count));
        }
    }
    return out;
}

TEST(Preview, AnalogBackPreparesTheHiddenPageAtStartUp) {
    HeadlessRun s(TargetFixture::Demo());  // Back stored as 3
    const std::vector<std::string> expected = {"18/64",
                                               "18/66/192",
                                               "port106=1",
                                               "port168=1",
                                               "port164=0",
                                               "port166=0",
                                               "18/65",
                                               "fill43008=65535x16000",
                                               "fill45056=0x16000",
                                               "fill47104=0x16000",
                                               "fill57344=0x16000"};
    EXPECT_EQ(PreviewTraffic(s.m()), expected);
    EXPECT_FALSE(s.m().Display().Shown());
    for (int y : {0, 399})
        for (int x : {0, 639}) EXPECT_EQ(s.m().Display().DotIndex(x, y), 1);
}

TEST(Preview, OtherBacksTouchNoPortBiosFunctionOrPlane) {
    for (uint8_t back : {uint8_t{0}, uint8_t{1}}) {
        HeadlessRun s(TargetFixture::Demo().Set(3387, back),
                      Keys{key::Down, key::Right, key::Up, "a", "a", key::Esc, key::Esc});
        EXPECT_TRUE(PreviewTraffic(s.m()).empty()) << int(back);
        for (const Traffic& t : TrafficOf(s.m(), Traffic::Kind::SegmentByte)) EXPECT_EQ(t.a, 0xA200);
    }
}

}  // namespace
}  // namespace hueza::test
