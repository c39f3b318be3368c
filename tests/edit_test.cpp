// The edit loop: stepping, moving between items, samples and the preview kept in step, sample
// mode, and the save question.
#include <gtest/gtest.h>

#include <random>

#include "Fixture.h"
#include "Harness.h"
#include "HeadlessRun.h"
#include "Texts.h"
#include "platform/terminal/Renderer.h"
#include "screen/ItemTable.h"

namespace hueza::test {
namespace {

// Item 0 is selected when a run starts and one Down moves one item on, so n presses reach item n.
// That holds for n up to 34, because the next Down wraps to item 0.
Keys Downs(int n) {
    Keys k;
    for (int i = 0; i < n; ++i) k.list.push_back(key::Down);
    return k;
}

// Taking the first sequence by value leaves the caller's list untouched and lets calls nest, as in
// Then(Keys{"a"}, Then(Downs(19), {key::Up})). The order matters: the moves must come before the
// key under test, or it would act on item 0.
Keys Then(Keys first, const Keys& more) {
    first += more;
    return first;
}

// Each case plants one byte in the target, walks to its item, presses one key and compares the
// field as drawn. Item 0 keeps its value on top of 128 and jumps over 16 to 71, so 15 goes to 72;
// a value already inside the gap moves by one, 40 to 41. Item 29 runs from 1 to 5 and steps over
// 4.
TEST(Stepping, FollowsTheRangeTheFrameJumpAndTheDisplayModeSkip) {
    struct Case {
        int item;
        uint16_t position;
        uint8_t stored;
        PcKey key;
        const char* shown;
    };
    // For item 34 the field shows the stored byte plus one, except that 0 stays 0. A stored 98
    // therefore stands as 99, the top of the range, and Right wraps it to 0, while Left from 0
    // gives 99.
    const Case cases[] = {
        {0, 3394, 128 + 15, key::Right, " 72"},
        {0, 3394, 128 + 72, key::Left, " 15"},
        {0, 3394, 128 + 79, key::Right, "  0"},
        {0, 3394, 128 + 0, key::Left, " 79"},
        {0, 3394, 128 + 40, key::Right, " 41"},
        {0, 3394, 128 + 40, key::Left, " 39"},
        {0, 3394, 128 + 14, key::Space, " 15"},
        {0, 3394, 128 + 16, key::Ctrl('S'), " 15"},
        {29, 421, 3, key::Right, "  5"},
        {29, 421, 5, key::Left, "  3"},
        {29, 421, 5, key::Ctrl('D'), "  1"},
        {29, 421, 1, key::Left, "  5"},
        {29, 421, 4, key::Right, "  5"},
        {29, 421, 4, key::Left, "  3"},
        {29, 421, 0, key::Left, "  5"},
        {29, 421, 0, key::Right, "  1"},  // below the range
        {2, 3397, 7, key::Right, "  0"},
        {2, 3397, 0, key::Left, "  7"},
        // Above the range; the value is written in full past the one-column field, so "23" stepped up
        // leaves " 2" of the table's " 23" in front of the new "0".
        {2, 3397, 23, key::Right, " 20"},
        {2, 3397, 23, key::Left, " 22"},
        {34, 422, 98, key::Right, "  0"},
        {34, 422, 0, key::Left, " 99"},
        {18, 3387, 3, key::Right, "  0"},
        {14, 3409, 63, key::Space, "  0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " byte " << int(c.stored));
        // The byte is planted in the file, not in the editor, so values that stepping could not
        // produce, such as 0 for item 29 or 23 for item 2, can be tried as starting points.
        HeadlessRun r(TargetFixture::Demo().Set(c.position, c.stored), Then(Downs(c.item), {c.key}));
        ASSERT_FALSE(r.result.ended);
        EXPECT_EQ(r.FieldText(c.item), c.shown);
        EXPECT_EQ(r.HighlightedItem(), c.item);
    }
    // TextLine's field is two columns wide: only 73-74 are highlighted.
    HeadlessRun r(TargetFixture::Demo(), Downs(34));
    // Column 72 must stay plain although FieldText gives three characters for this item, so the
    // highlight has to follow the width of the item's own field.
    EXPECT_EQ(r.LookAt(72, 14), "white");
    EXPECT_EQ(r.LookAt(73, 14), "yellow reverse");
}

// The 35 items form a ring: Up from 0 gives 34 and Down from 34 gives 0. Enter, CTRL+X and CTRL+Z
// act as Down, CTRL+E and CTRL+W as Up, so Enter, CTRL+Z and CTRL+X in a row end on item 3.
TEST(Moving, KeysLeaveTheItemAndWrapAtBothEnds) {
    struct Case {
        Keys keys;
        int item;
    };
    const Case cases[] = {
        {{key::Up}, 34},
        {{key::Ctrl('E')}, 34},
        {{key::Ctrl('W')}, 34},
        {{key::Up, key::Down}, 0},
        {{key::Up, key::Ctrl('X')}, 0},
        {{key::Up, key::Ctrl('Z')}, 0},
        {{key::Up, key::Enter}, 0},
        {{key::Enter, key::Ctrl('Z'), key::Ctrl('X')}, 3},
        {{key::Down, key::Down, key::Up}, 1},
        // Ignored: NUL, STOP, HELP (an "H"), CTRL+A, other letters and digits.
        {{PcKey::Char(0), key::Stop, key::Help, "H", key::Ctrl('A'), "x7"}, 0},
        // A key that arrives as 0 and a code acts as the code alone: f.3 sends 0, "d", which is no binding.
        {{key::F(3)}, 0},
    };
    for (const Case& c : cases) {
        HeadlessRun r(TargetFixture::Demo(), c.keys);
        ASSERT_FALSE(r.result.ended);
        EXPECT_EQ(r.HighlightedItem(), c.item);
        // No key may be left over, which shows that the ignored ones were read and dropped and did
        // not stop the loop early.
        EXPECT_EQ(r.result.keysLeft, 0u);
    }
    // The highlight alone would not reveal a key that changed the value in place, so item 0 must
    // also still show the 7 it started with.
    HeadlessRun ignored(TargetFixture::Demo(), {PcKey::Char(0), key::Stop, key::Help, key::Ctrl('A'), "x7"});
    EXPECT_EQ(ignored.FieldText(0), "  7");
    HeadlessRun f3(TargetFixture::Demo(), {key::F(3)});
    EXPECT_EQ(f3.FieldText(0), "  7");
}

TEST(Samples, FollowTheValueAndGoWhenTheItemIsLeftUnlessSampleModeIsOn) {
    // Information 1 is 6 (yellow): sampled while edited, plain white after.
    HeadlessRun editing(TargetFixture::Demo(), {key::Down, key::Down, key::Left});
    // Item 2 is drawn on row 6 and item 3 on row 7. Left takes the 6 to 5, so the sample must
    // already have the attribute for 5, at column 7 and at column 21 alike.
    EXPECT_EQ(editing.m().Text().AttrAt(7, 6), SampleAttribute(5));
    EXPECT_EQ(editing.m().Text().AttrAt(21, 6), SampleAttribute(5));
    HeadlessRun left(TargetFixture::Demo(), {key::Down, key::Down, key::Left, key::Down});
    EXPECT_EQ(left.LookAt(7, 6), "white");
    EXPECT_EQ(left.m().Text().AttrAt(7, 7), SampleAttribute(5));  // Information 2 now
    // The "a" comes first so that sample mode is on before anything is edited. Leaving item 2 then
    // keeps its sample, and item 3 shows its own beside it.
    HeadlessRun kept(TargetFixture::Demo(), {"a", key::Down, key::Down, key::Left, key::Down});
    EXPECT_EQ(kept.m().Text().AttrAt(7, 6), SampleAttribute(5));
    EXPECT_EQ(kept.m().Text().AttrAt(7, 7), SampleAttribute(5));
    // The frame marks follow item 0's value while it is stepped.
    HeadlessRun marks(TargetFixture::Demo().Set(3394, 128 + 15), {key::Right});
    EXPECT_EQ(marks.m().Text().CellText(6, 4), " ");
    EXPECT_EQ(marks.m().Text().CellText(30, 9), " ");
    EXPECT_EQ(marks.LookAt(7, 4), "black reverse");  // 72 = black reversed
    // [A] rings, redraws and keeps the same item; the value is stored.
    HeadlessRun a(TargetFixture::Demo(), {key::Down, key::Right, "A"});
    EXPECT_EQ(a.HighlightedItem(), 1);
    EXPECT_EQ(a.FieldText(1), " 14");
    EXPECT_GE(a.m().Text().Bells(), 1u);
}

// Two things are checked apart: whether the graphics are shown, and what levels palette entry 1
// holds. Hiding the preview does not reset the palette, so leaving Green gives false with the demo
// levels, while a run that never loaded them gives false with the power-on levels.
TEST(Preview, ShownOnTheLevelItemsOrInSampleModeAndKeptInStep) {
    struct Case {
        const char* name;
        uint8_t back;
        Keys keys;
        bool shown;
        std::array<uint8_t, 3> levels;  // palette entry 1, green red blue
    };
    const std::array<uint8_t, 3> demo{4, 2, 8};
    const std::array<uint8_t, 3> none{0, 0, 15};  // never loaded: entry 1 as the machine powers on
    // Items 19, 20 and 21 are Green, Red and Blue, and item 18 is Back. Back goes round three
    // settings: from 1 one Right reaches analog, from analog one Left leaves it, and three Rights
    // pass 0 and 1 and come round to analog again.
    const std::vector<Case> cases = {
        {"start-up", 3, {}, false, none},
        {"on Green", 3, Downs(19), true, demo},
        {"Green stepped", 3, Then(Downs(19), {key::Right}), true, {5, 2, 8}},
        {"Red stepped", 3, Then(Downs(20), {key::Left}), true, {4, 1, 8}},
        {"Blue stepped", 3, Then(Downs(21), {key::Right}), true, {4, 2, 9}},
        {"up out of Green", 3, Then(Downs(19), {key::Up}), false, demo},
        {"down out of Blue", 3, Then(Downs(21), {key::Down}), false, demo},
        {"between the levels", 3, Then(Downs(19), {key::Down, key::Down, key::Up}), true, demo},
        {"sample mode on", 3, {"a"}, true, demo},
        {"sample mode off again", 3, {"a", "a"}, false, demo},
        {"sample mode keeps it past Green", 3, Then(Keys{"a"}, Then(Downs(19), {key::Up})), true, demo},
        {"Back stepped to analog", 1, Then(Downs(18), {key::Right}), false, none},
        {"then on Green", 1, Then(Downs(18), {key::Right, key::Down}), true, demo},
        {"Back stepped away from analog", 3, Then(Downs(18), {key::Left, key::Down}), false, none},
        {"Back wraps round to analog in sample mode", 3,
         Then(Keys{"a"}, Then(Downs(18), {key::Right, key::Right, key::Right})), true, demo},
        {"ESC on Green hides it", 3, Then(Downs(19), {key::Esc}), false, demo},
        {"ESC withdrawn shows it again", 3, Then(Downs(19), {key::Esc, key::Esc}), true, demo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRun r(TargetFixture::Demo().Set(3387, c.back), c.keys);
        ASSERT_FALSE(r.result.ended);
        EXPECT_EQ(r.m().Display().Shown(), c.shown);
        EXPECT_EQ(r.m().Display().AnalogLevels(1), c.levels);
    }
    // A level above 15 from the target goes to its port unchanged.
    HeadlessRun high(TargetFixture::Demo().Set(3388, 20), Downs(19));
    // The recorded port traffic is searched, so the byte is judged as it was sent: 20 must appear
    // on port AAh, neither cut to 15 nor reduced to four bits, which would give 4.
    bool sent = false;
    for (const Traffic& t : TrafficOf(high.m(), Traffic::Kind::Port)) sent = sent || (t.a == 0xAA && t.b == 20);
    EXPECT_TRUE(sent);
}

TEST(Preview, SwitchedOnBeforeItsLevelsShowsWhatThePc98PowersOnWith) {
    // A bare machine with no editor: only the mode port is written and no palette port, so the
    // colours read back are the power-on ones. They are red, green, blue from 0 to 255, unlike the
    // green, red, blue levels of the test before; entry 1's blue level of 15 comes out as 255.
    Machine fresh;
    fresh.OutPort(0x6A, 1);
    const std::vector<std::pair<uint8_t, std::array<uint8_t, 3>>> powerOn = {
        {0, {0, 0, 0}},       {1, {0, 0, 255}},     {2, {255, 0, 0}}, {4, {0, 255, 0}},    {6, {255, 255, 0}},
        {7, {255, 255, 255}}, {8, {119, 119, 119}}, {9, {0, 0, 170}}, {13, {0, 170, 170}}, {15, {170, 170, 170}},
    };
    for (const auto& [entry, rgb] : powerOn) EXPECT_EQ(fresh.Display().PaletteColor(entry), rgb) << int(entry);

    // Back stepped to analog in sample mode: the graphics come on with entry 1 as it powered on.
    HeadlessRun r(TargetFixture::Demo().Set(3387, 1), Then(Keys{"a"}, Then(Downs(18), {key::Right})));
    ASSERT_TRUE(r.m().Display().Shown());
    // The background of an ordinary text cell shows entry 1, so the blue proves that the graphics
    // really lie behind the text and are not merely flagged as shown.
    EXPECT_EQ(Renderer::CellLook(r.m(), 40, 2).pen.bg, (std::array<uint8_t, 3>{0, 0, 255}));
}

TEST(SaveQuestion, AnswersSaveDeclineOrWithdraw) {
    HeadlessRun asked(TargetFixture::Demo(), {key::Esc});
    const Machine& q = asked.m();
    // The question is written with one blank at each end. Those blanks, at columns 7 and 74, stay
    // white, and the yellow covers 8 to 73 only.
    EXPECT_EQ(q.Text().RowText(17, 7, 74), " " + text::SaveQuestion + " ");
    EXPECT_EQ(LookAt(q, 7, 17), "white");
    EXPECT_EQ(LookAt(q, 8, 17), "yellow");
    EXPECT_EQ(LookAt(q, 73, 17), "yellow");
    EXPECT_EQ(LookAt(q, 74, 17), "white");
    EXPECT_GE(q.Text().Bells(), 1u);

    struct Case {
        Keys answer;
        bool saved;
    };
    // Keys that mean nothing to the question are skipped until an answer comes, so x, q, STOP and
    // 7 before Y still save. Enter counts as yes and Space as no.
    const Case cases[] = {
        {{"y"}, true},  {{"Y"}, true},  {{key::Enter}, true},  {{"x", "q", key::Stop, "7", "Y"}, true},
        {{"n"}, false}, {{"N"}, false}, {{key::Space}, false},
    };
    for (const Case& c : cases) {
        // Item 2 is raised from 6 to 7 before the question, so the byte in the file tells a save
        // from a refusal.
        HeadlessRun r(TargetFixture::Demo(), Then({key::Down, key::Down, key::Right, key::Esc}, c.answer));
        ASSERT_TRUE(r.result.ended);
        EXPECT_EQ(r.result.exitCode, 0);
        std::vector<uint8_t> after = r.h.ReadFile("QK98.COM");
        // The positions in these tests count from 1, so position 3397 is index 3396 of the bytes
        // read back.
        EXPECT_EQ(after[3397 - 1], c.saved ? 7 : 6);
        if (!c.saved) {
            EXPECT_EQ(after, r.before);
        }
        // The date and time must be the old ones even after a real save, so saving has to restore
        // them once it has written.
        EXPECT_EQ(r.h.ModifiedNs("QK98.COM"), OldStamp);
        EXPECT_EQ(r.m().Text().RowText(2, 1, 80).find(c.saved ? text::Saved : text::NotSaved), 0u);
        EXPECT_EQ(r.m().Text().RowText(1), std::string(80, ' '));  // the screen was cleared first
    }

    // ESC withdraws: the same item, the value kept; the help line covers the question again.
    HeadlessRun back(TargetFixture::Demo(), {key::Down, key::Down, key::Right, key::Esc, key::Esc});
    ASSERT_FALSE(back.result.ended);
    EXPECT_EQ(back.HighlightedItem(), 2);
    EXPECT_EQ(back.FieldText(2), "  7");
    EXPECT_EQ(back.m().Text().RowText(17, 41, 45), "(0-7)");
    EXPECT_EQ(back.m().Text().CellText(7, 17), " ");
    // After the question is withdrawn the editor has to work on as before: another move, a second
    // ESC and "y" must still save the 7 entered before the first ESC.
    HeadlessRun again(TargetFixture::Demo(),
                      {key::Down, key::Down, key::Right, key::Esc, key::Esc, key::Down, key::Esc, "y"});
    EXPECT_EQ(again.h.ReadFile("QK98.COM")[3397 - 1], 7);
}

TEST(SaveQuestion, RandomKeysThatNeverConfirmNeverWriteTheFile) {
    // No letter here opens the export prompt or starts a tool, so the save question is the only
    // thing that gives ESC, Enter and Space another meaning. ESC stands twice to make the question
    // come up more often.
    const std::vector<PcKey> alphabet = {
        key::Up,          key::Down,        key::Left,        key::Right,       key::Space,
        key::Enter,       key::Esc,         key::Esc,         key::Stop,        key::Help,
        key::Home,        key::Ctrl('D'),   key::Ctrl('S'),   key::Ctrl('E'),   key::Ctrl('W'),
        key::Ctrl('X'),   key::Ctrl('Z'),   key::Ctrl('A'),   PcKey::Char(0),   PcKey::Char('a'),
        PcKey::Char('A'), PcKey::Char('x'), PcKey::Char('7'), PcKey::Char('h'), PcKey::Char('q'),
    };
    // The fixed seed makes a failing run number lead to the same keys each time.
    std::mt19937 random(98);
    for (int run = 0; run < 200; ++run) {
        Keys keys;
        // A small model of whether the save question is open. ESC turns it on or off and Space
        // closes it by declining; other keys leave it as it is. It has to agree with the editor,
        // or an Enter would slip through as a yes.
        bool afterEsc = false;
        for (int i = 0; i < 60; ++i) {
            PcKey k = alphabet[random() % alphabet.size()];
            // While the question is open a confirming key is drawn again. Enter remains allowed
            // outside the question, where it only moves to the next item.
            while (afterEsc && (k == key::Enter || k == PcKey::Char('y') || k == PcKey::Char('Y')))
                k = alphabet[random() % alphabet.size()];
            afterEsc = k == key::Esc ? !afterEsc : (afterEsc && !(k == key::Space));
            keys.list.push_back(k);
        }
        HeadlessRun r(TargetFixture::Demo(), keys);
        ASSERT_EQ(r.h.ReadFile("QK98.COM"), r.before) << "run " << run;
        ASSERT_EQ(r.h.ModifiedNs("QK98.COM"), OldStamp) << "run " << run;
        // A run ends only where Space declined the question, and the keys after it are then not
        // used. Other runs finish with the editor still going.
        if (r.result.ended) {
            ASSERT_EQ(r.result.exitCode, 0);
        }
    }
}

}  // namespace
}  // namespace hueza::test
