// The terminal protocol: keys decoded from terminal input, and the screen as a real terminal
// emulator shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "Harness.h"
#include "VtScreen.h"
#include "platform/terminal/KeyDecoder.h"
#include "platform/terminal/Renderer.h"

namespace hueza::test {
namespace {

std::vector<PcKey> Decode(const std::string& bytes, long expireAt = -1) {
    KeyDecoder decoder;
    std::vector<PcKey> out;
    for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c), 0, out);
    if (expireAt >= 0) decoder.Tick(expireAt, out);
    return out;
}

TEST(KeyDecoder, TerminalSequencesBecomePc98Keys) {
    using K = EditingKey;
    const auto E = [](K k) { return PcKey::Edit(k); };
    const std::vector<std::pair<std::string, std::vector<PcKey>>> cases = {
        {"\x1B[A", {E(K::Up)}},
        {"\x1BOA", {E(K::Up)}},
        {"\x1B[B", {E(K::Down)}},
        {"\x1BOB", {E(K::Down)}},
        {"\x1B[C", {E(K::Right)}},
        {"\x1BOC", {E(K::Right)}},
        {"\x1B[D", {E(K::Left)}},
        {"\x1BOD", {E(K::Left)}},
        {"\x1B[1;5C", {E(K::Right)}},
        {"\x1B[H", {E(K::HomeClear)}},
        {"\x1BOH", {E(K::HomeClear)}},
        {"\x1B[1~", {E(K::HomeClear)}},
        {"\x1B[F", {E(K::Help)}},
        {"\x1B[4~", {E(K::Help)}},
        {"\x1B[2~", {E(K::Insert)}},
        {"\x1B[3~", {E(K::Delete)}},
        {"\x1B[5~", {E(K::RollDown)}},
        {"\x1B[6~", {E(K::RollUp)}},
        {"\x1BOP", {PcKey::Func(0)}},
        {"\x1B[11~", {PcKey::Func(0)}},
        {"\x1B[[A", {PcKey::Func(0)}},
        {"\x1B[15~", {PcKey::Func(4)}},
        {"\x1B[21~", {PcKey::Func(9)}},
        {"\x1B[1;2P", {PcKey::Func(10)}},
        {"\x1B[21;2~", {PcKey::Func(19)}},
        {"\x7F", {PcKey::Char(8)}},
        {"\x03", {PcKey::StopKey()}},
        {"\r", {PcKey::Char(13)}},
        {"aZ", {PcKey::Char('a'), PcKey::Char('Z')}},
        {"\x1Bx", {PcKey::Char(27), PcKey::Char('x')}},  // ESC then a plain key
        {"\x1B\x1B[A", {PcKey::Char(27), E(K::Up)}},
        {"\xEF\xBD\xB6", {PcKey::Char(0xB6)}},                     // ｶ: one byte
        {"\xE6\x96\x87", {PcKey::Char(0x95), PcKey::Char(0xB6)}},  // 文: its two Shift-JIS bytes
        {"\x1B[Z\x1B[200~q", {PcKey::Char('q')}},                  // sequences we do not know vanish
        {"\x1B[24~", {}},                                          // F12 has no PC-98 key
    };
    for (const auto& [bytes, keys] : cases) EXPECT_EQ(Decode(bytes), keys) << testing::PrintToString(bytes);
}

// Bytes typed at once, the keys they give and how many characters were refused (the bell).
struct Typed {
    std::string typed;
    std::vector<PcKey> keys;
    uint32_t refused;
};
void ExpectTyped(const std::vector<Typed>& cases) {
    for (const Typed& c : cases) {
        KeyDecoder d;
        std::vector<PcKey> out;
        for (char b : c.typed) d.Feed(static_cast<uint8_t>(b), 0, out);
        EXPECT_EQ(out, c.keys) << testing::PrintToString(c.typed);
        EXPECT_EQ(d.TakeRefused(), c.refused) << testing::PrintToString(c.typed);
        EXPECT_EQ(d.TakeRefused(), 0u);
    }
}

TEST(KeyDecoder, ACharacterWithoutAShiftJisFormIsCountedAsRefused) {
    ExpectTyped({
        {"a\xC3\xA9"
         "b",
         {PcKey::Char('a'), PcKey::Char('b')},
         1},                                                          // é
        {"\xF0\x9F\x98\x80\xE2\x82\xAC", {}, 2},                      // an emoji and the euro sign
        {"\xE6\x96\x87", {PcKey::Char(0x95), PcKey::Char(0xB6)}, 0},  // 文
    });
}

TEST(KeyDecoder, ALoneEscIsAKeyOnlyAfterTheWait) {
    KeyDecoder d;
    std::vector<PcKey> out;
    d.Feed(0x1B, 1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.MsUntilExpiry(1010), 30);
    d.Tick(1039, out);
    EXPECT_TRUE(out.empty());
    d.Tick(1040, out);
    EXPECT_EQ(out, std::vector<PcKey>{PcKey::Char(27)});
    EXPECT_EQ(d.MsUntilExpiry(1050), -1);

    // A sequence that arrives in pieces within the wait is still one key.
    out.clear();
    d.Feed(0x1B, 2000, out);
    d.Tick(2020, out);
    d.Feed('[', 2030, out);
    d.Feed('B', 2035, out);
    EXPECT_EQ(out, std::vector<PcKey>{PcKey::Edit(EditingKey::Down)});
}

// The terminal's answers to the start-up question come on the keyboard input, among typed keys,
// and in pieces: they are recognised in order and never typed.
TEST(KeyDecoder, TerminalRepliesAreRecognisedInOrderAndGiveNoKeys) {
    using R = TerminalReply;
    const std::string osc = "\x1B]11;rgb:0a0a/1414/1e1e";
    const std::string xtermDa1 = "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28;29c";
    const struct {
        std::string input;
        std::vector<R> replies;
        std::vector<PcKey> keys;
    } cases[] = {
        {osc + "\x1B\\" + "\x1B[?62;22c", {R::Background, R::DeviceAttributes}, {}},
        {"a" + osc + "\a" + "\x1B[B" + xtermDa1 + "b",
         {R::Background, R::DeviceAttributes},
         {PcKey::Char('a'), PcKey::Edit(EditingKey::Down), PcKey::Char('b')}},
        {"\x1B[?1;2c" + osc + "\a", {R::DeviceAttributes, R::Background}, {}},
        {"\x1B]11;rgba:0/0/0/0\a", {}, {}},                                    // not a colour we take
        {"\x1B]11;" + std::string(100, '0') + "\ax", {}, {PcKey::Char('x')}},  // overlong: dropped to its end
        {"\x1B]1x", {}, {PcKey::Char(27), PcKey::Char(']'), PcKey::Char('1'), PcKey::Char('x')}},  // Alt+] 1 x
        {"\x1B]\x1B[A", {}, {PcKey::Char(27), PcKey::Char(']'), PcKey::Edit(EditingKey::Up)}},
        {"\x1B]11;rgb:0\x1B[A", {}, {PcKey::Edit(EditingKey::Up)}},  // a broken reply, then a key
        {"\x1B[?1;2\x1B[Bq", {}, {PcKey::Edit(EditingKey::Down), PcKey::Char('q')}},
        // Whether 24-bit colour is taken: the RGB colour read back as xterm and others write it, tmux.
        {"\x1BP1$r0;38:2::1:2:3m\x1B\\\x1BP>|XTerm(379)\x1B\\" + xtermDa1, {R::DirectColour, R::DeviceAttributes}, {}},
        {"\x1BP1$r38;2;1;2;3m\x1B\\", {R::DirectColour}, {}},
        {"\x1BP>|tmux 3.3a\x1B\\", {R::DirectColour}, {}},
        {"\x1BP1$r0;38:5:16m\x1B\\\x1BP0$r\x1B\\", {}, {}},  // the colour taken to the palette; not understood
        {"\x1BP1$r" + std::string(100, '2') + "\x1B\\x", {}, {PcKey::Char('x')}},
        {"\x1BPx", {}, {PcKey::Char(27), PcKey::Char('P'), PcKey::Char('x')}},  // Alt+P x
        {"\x1BP1$\x1B[A",
         {},
         {PcKey::Char(27), PcKey::Char('P'), PcKey::Char('1'), PcKey::Char('$'), PcKey::Edit(EditingKey::Up)}},
        {"\x1BP1$r38\x1B[A", {}, {PcKey::Edit(EditingKey::Up)}},  // a broken reply, then a key
    };
    for (const auto& c : cases) {
        // Whole, and cut into two reads at every place with a pause (within the ESC wait) between.
        for (size_t cut = 0; cut <= c.input.size(); ++cut) {
            KeyDecoder d;
            std::vector<PcKey> keys;
            std::vector<R> replies;
            for (size_t i = 0; i < c.input.size(); ++i) {
                const long now = i < cut ? 0 : KeyDecoder::EscapeTimeoutMs - 10;
                if (i == cut) d.Tick(now, keys);
                d.Feed(static_cast<uint8_t>(c.input[i]), now, keys);
                for (R r : d.TakeReplies()) replies.push_back(r);
            }
            d.Tick(5000, keys);
            const std::string where = testing::PrintToString(c.input) + " cut at " + std::to_string(cut);
            EXPECT_EQ(keys, c.keys) << where;
            EXPECT_EQ(replies, c.replies) << where;
        }
    }
}

TEST(KeyDecoder, AReplyMayComeInSlowPiecesButOneCutShortIsDropped) {
    KeyDecoder d;
    std::vector<PcKey> keys;
    for (char c : std::string("\x1B]11;rg")) d.Feed(static_cast<uint8_t>(c), 1000, keys);
    EXPECT_EQ(d.MsUntilExpiry(1000), KeyDecoder::ReplyTimeoutMs);
    d.Tick(1500, keys);
    for (char c : std::string("b:0/0/0\a")) d.Feed(static_cast<uint8_t>(c), 1500, keys);
    EXPECT_EQ(d.TakeReplies(), std::vector<TerminalReply>{TerminalReply::Background});
    for (char c : std::string("\x1B[?6")) d.Feed(static_cast<uint8_t>(c), 2000, keys);
    d.Tick(2000 + KeyDecoder::ReplyTimeoutMs, keys);
    d.Feed('x', 3100, keys);
    EXPECT_EQ(keys, std::vector<PcKey>{PcKey::Char('x')});
    EXPECT_TRUE(d.TakeReplies().empty());
}

// A reply that comes after the start-up wait, split long after its ESC, is still a reply and never
// keys (tmux's name would open the save question and its space answer No). Until DA1's answer or the
// bound, an ESC waits as long as a reply may take; after either, a lone Esc is a key after its short wait.
TEST(KeyDecoder, ALateReplySplitAfterItsEscIsDroppedAndALoneEscStillWorks) {
    const long late = 250, gap = KeyDecoder::EscapeTimeoutMs + 60;
    for (const std::string reply : {"\x1BP>|tmux 3.3a\x1B\\", "\x1B[?1;2c", "\x1BP1$r0;38:2::1:2:3m\x1B\\",
                                    "\x1B]11;rgb:0/0/0\a", "\x1BP0$r\x1B\\"}) {
        KeyDecoder d;
        std::vector<PcKey> keys;
        d.ExpectReplies(0);
        d.Feed(0x1B, late, keys);
        d.Tick(late + gap, keys);
        for (size_t i = 1; i < reply.size(); ++i) d.Feed(static_cast<uint8_t>(reply[i]), late + gap, keys);
        d.Tick(late + gap + KeyDecoder::ReplyTimeoutMs, keys);
        EXPECT_EQ(keys, std::vector<PcKey>{}) << testing::PrintToString(reply);
    }
    const struct {
        const char* when;
        std::string before;  // what the terminal sent at 100 ms
        long escAt, keyAt;   // the lone Esc, and when it is a key
    } cases[] = {
        {"while replies are due", "", 300, 300 + KeyDecoder::ReplyTimeoutMs},
        {"after the bound", "", KeyDecoder::RepliesDueMs, KeyDecoder::RepliesDueMs + KeyDecoder::EscapeTimeoutMs},
        {"after DA1's answer", "\x1B[?62;22c", 300, 300 + KeyDecoder::EscapeTimeoutMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        KeyDecoder d;
        std::vector<PcKey> keys;
        d.ExpectReplies(0);
        for (char b : c.before) d.Feed(static_cast<uint8_t>(b), 100, keys);
        d.Feed(0x1B, c.escAt, keys);
        EXPECT_EQ(d.MsUntilExpiry(c.escAt), c.keyAt - c.escAt);
        d.Tick(c.keyAt - 1, keys);
        EXPECT_TRUE(keys.empty());
        d.Tick(c.keyAt, keys);
        EXPECT_EQ(keys, std::vector<PcKey>{PcKey::Char(27)});
    }
}

// A stray or broken UTF-8 sequence never swallows the key after it, and no overlong form, surrogate
// or code point past U+10FFFF becomes a key; each broken one rings once.
TEST(KeyDecoder, BrokenAndOverlongUtf8GivesNoKeyAndSparesTheNextOne) {
    const PcKey up = PcKey::Edit(EditingKey::Up);
    ExpectTyped({
        {"\xC3\x1B[A", {up}, 1},
        {"\xE9\x1B[A", {up}, 1},
        {"\xE3\x81\x1B[A", {up}, 1},
        {"\xC3y", {PcKey::Char('y')}, 1},
        {"\xE0\x81\x99", {}, 1},  // an overlong Y
        {"\xE0\x80\x8D", {}, 1},  // an overlong RETURN
        {"\xE0\x80\x9B", {}, 1},  // an overlong Esc
        {"\xC1\x99\xC0\x8D", {}, 0},
        {"\xF0\x80\x81\x99", {}, 1},
        {"\xED\xA0\x80", {}, 1},      // a surrogate
        {"\xF4\x90\x80\x80", {}, 1},  // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", {}, 1},  // the last code point: valid, but no Shift-JIS form
        {"\xE3\x81\x82", {PcKey::Char(0x82), PcKey::Char(0xA0)}, 0},  // あ
        {"\x80\xBFq", {PcKey::Char('q')}, 0},                         // stray continuations
    });

    // A lead byte held alone goes after the ESC wait; what comes later is decoded afresh.
    KeyDecoder d;
    std::vector<PcKey> out;
    d.Feed(0xE3, 1000, out);
    EXPECT_EQ(d.MsUntilExpiry(1000), KeyDecoder::EscapeTimeoutMs);
    d.Tick(1000 + KeyDecoder::EscapeTimeoutMs, out);
    EXPECT_EQ(d.MsUntilExpiry(1100), -1);
    EXPECT_EQ(d.TakeRefused(), 1u);
    for (char b : std::string("\x81\x82\x1B[A")) d.Feed(static_cast<uint8_t>(b), 1100, out);
    EXPECT_EQ(out, std::vector<PcKey>{up});

    // So does one held in an escape sequence that the wait cuts short.
    out.clear();
    for (char b : std::string("\x1B[\xD9")) d.Feed(static_cast<uint8_t>(b), 2000, out);
    d.Tick(2000 + KeyDecoder::EscapeTimeoutMs, out);
    EXPECT_EQ(out, (std::vector<PcKey>{PcKey::Char(27), PcKey::Char('[')}));
    EXPECT_FALSE(d.Pending());
}

// A machine with text written through the DOS console, and the frame the renderer makes of it.
struct Scene {
    Machine machine;
    void At(int column, int row, uint8_t attr, const std::string& sjis) {
        machine.Text().MoveCursor(column - 1, row - 1);
        machine.Text().SetAttribute(attr);
        for (char c : sjis) machine.Text().Out(static_cast<uint8_t>(c));
    }
    void Out(const std::string& bytes) {
        for (char c : bytes) machine.Text().Out(static_cast<uint8_t>(c));
    }
    void Graphics(bool on) {
        Registers regs;
        regs.SetAh(on ? 0x40 : 0x41);
        machine.Interrupt(0x18, regs);
    }
    // Every dot palette index 1, entry 1 at G4 R2 B8, graphics on in analog mode.
    void AnalogBackEverywhere() {
        for (uint16_t i = 0; i < PlaneBytes; ++i) machine.WriteSegmentByte(0xA800, i, 0xFF);
        machine.OutPort(0x6A, 1);
        machine.OutPort(0xA8, 1);
        machine.OutPort(0xAA, 4);
        machine.OutPort(0xAC, 2);
        machine.OutPort(0xAE, 8);
        Graphics(true);
    }
};

TEST(Renderer, CellsShowAsOnThePc98InARealTerminal) {
    Scene s;
    s.At(4, 1, 0xE1, "\x86\xB1\x86\xA3\x86\xB5|");  // ┏━┓ then a bar
    s.At(10, 2, 0xE1, "\x95\xB6\x8F\x91|");         // 文書: full width
    s.At(20, 2, 0xE1, "\xB6\xDA\xDD\xC4|");         // ｶﾚﾝﾄ: half width
    s.At(30, 2, 0xE1, "\x81\xA8\x81\xA1|");         // → ■: narrow in terminals, two cells here
    s.At(7, 4, 0xC5, "Sample");                     // yellow reverse
    s.At(7, 5, 0x2B, "B");                          // blue, blink, underline
    s.At(7, 6, 0xE0, "hidden");                     // show bit off
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    vt.Feed(r.Frame(s.machine));

    EXPECT_EQ(vt.Char(4, 1), U'\u250F');
    EXPECT_EQ(vt.Char(5, 1), U'\u2501');  // the piece's second column continues its heavy arm
    EXPECT_EQ(vt.Char(6, 1), U'\u2501');
    EXPECT_EQ(vt.Char(8, 1), U'\u2513');
    EXPECT_EQ(vt.Char(9, 1), U' ');   // no right arm: a space
    EXPECT_EQ(vt.Char(10, 1), U'|');  // and nothing after it has drifted

    EXPECT_EQ(vt.Char(10, 2), U'\u6587');
    EXPECT_EQ(vt.Cell(10, 2).width, 2);
    EXPECT_EQ(vt.Char(12, 2), U'\u66F8');
    EXPECT_EQ(vt.Char(14, 2), U'|');
    EXPECT_EQ(vt.Char(20, 2), U'\uFF76');
    EXPECT_EQ(vt.Char(23, 2), U'\uFF84');
    EXPECT_EQ(vt.Char(24, 2), U'|');
    EXPECT_EQ(vt.Char(30, 2), U'\u2192');
    EXPECT_EQ(vt.Char(32, 2), U'\u25A0');
    EXPECT_EQ(vt.Char(34, 2), U'|');

    EXPECT_EQ(vt.Fg(4, 1), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(vt.Bg(4, 1), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(vt.Bg(7, 4), (std::array<int, 3>{255, 255, 0}));  // reverse: solid in the text colour
    EXPECT_EQ(vt.Fg(7, 4), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(vt.Fg(7, 5), (std::array<int, 3>{0, 0, 255}));
    EXPECT_TRUE(vt.Cell(7, 5).attrs.blink);
    EXPECT_TRUE(vt.Cell(7, 5).attrs.underline);
    EXPECT_EQ(vt.Char(7, 6), U' ');
    EXPECT_EQ(vt.Row(4).substr(0, 14), "      Sample  ");
}

TEST(Renderer, TheAnalogBackgroundShowsBehindEveryCellThatIsNotReverse) {
    Scene s;
    s.At(7, 4, 0xE1, "plain");
    s.At(7, 5, 0x85, "rev");  // green reverse
    s.AnalogBackEverywhere();
    {
        Renderer r(ColorDepth::TrueColor);
        VtScreen vt;
        vt.Feed(r.Frame(s.machine));
        const std::array<int, 3> analog{34, 68, 136};  // levels x 17
        EXPECT_EQ(vt.Bg(7, 4), analog);
        EXPECT_EQ(vt.Bg(50, 20), analog);
        EXPECT_EQ(vt.Bg(7, 5), (std::array<int, 3>{0, 255, 0}));
        EXPECT_EQ(vt.Fg(7, 5), analog);  // the strokes are holes onto the graphics
    }
    {
        Renderer r(ColorDepth::Palette256);
        VtScreen vt;
        vt.Feed(r.Frame(s.machine));
        EXPECT_EQ(VtScreen::Index(vt.Cell(7, 4).bg), Nearest256(34, 68, 136));
        EXPECT_EQ(VtScreen::Index(vt.Cell(7, 5).bg), Nearest256(0, 255, 0));
    }
    s.Graphics(false);
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    vt.Feed(r.Frame(s.machine));
    EXPECT_EQ(vt.Bg(7, 4), (std::array<int, 3>{0, 0, 0}));
}

// With 24-bit colour the background behind the cells is the terminal's default, so the preview
// coming on or going off is one OSC 11, not every cell again; reverse cells keep their own colours.
TEST(Renderer, ThePreviewComesAndGoesAsOneDefaultBackground) {
    Scene s;
    s.At(7, 4, 0xE1, "plain");
    s.At(7, 5, 0x85, "rev");  // green reverse
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    vt.SetOwnDefaultBack({10, 20, 30});
    vt.Feed(r.Frame(s.machine));
    EXPECT_FALSE(vt.OwnDefaultBack());
    EXPECT_EQ(vt.Bg(7, 4), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(vt.Bg(80, 25), (std::array<int, 3>{0, 0, 0}));
    s.AnalogBackEverywhere();
    const std::string on = r.Frame(s.machine);
    vt.Feed(on);
    EXPECT_LT(on.size(), 120u) << on;  // the sequence and the three reverse cells
    const std::array<int, 3> analog{34, 68, 136};
    EXPECT_EQ(vt.Bg(7, 4), analog);
    EXPECT_EQ(vt.Bg(80, 25), analog);
    EXPECT_EQ(vt.Fg(7, 4), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(vt.Bg(7, 5), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(vt.Fg(7, 5), analog);
    s.Graphics(false);
    const std::string off = r.Frame(s.machine);
    vt.Feed(off);
    EXPECT_LT(off.size(), 120u) << off;
    EXPECT_EQ(vt.Bg(7, 4), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(vt.Fg(7, 5), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(vt.BackSets(), 3);

    // The explicit form, for giving the terminal back, sets nothing and holds every colour itself.
    Renderer explicitOne(ColorDepth::TrueColor, Renderer::Backs::Explicit);
    VtScreen own;
    own.SetOwnDefaultBack({10, 20, 30});
    own.Feed(explicitOne.Frame(s.machine));
    EXPECT_TRUE(own.OwnDefaultBack());
    EXPECT_EQ(own.Bg(7, 4), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(own.Bg(80, 25), (std::array<int, 3>{0, 0, 0}));
}

// A cell sent on the default background whose dots stay black when the preview comes on: the
// default becomes the preview's colour, so the cell needs its black said, though its colour is the same.
TEST(Renderer, ACellThatLeavesTheDefaultBackForTheSameColourGetsItsBackground) {
    Scene s;
    s.At(10, 5, 0xE1, "C");
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    vt.SetOwnDefaultBack({10, 20, 30});
    vt.Feed(r.Frame(s.machine));
    s.AnalogBackEverywhere();
    s.machine.WriteSegmentByte(0xA800, 4 * 16 * 80 + 9, 0x00);  // the top-left dot of (10, 5): index 0, black
    vt.Feed(r.Frame(s.machine));
    EXPECT_EQ(vt.Bg(10, 5), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(vt.Fg(10, 5), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(vt.Bg(11, 5), (std::array<int, 3>{34, 68, 136}));
}

// However the cells and the preview change, the diffs leave the terminal showing what a full
// repaint with every colour explicit shows.
TEST(Renderer, DiffsOnTheDefaultBackgroundAddUpToTheFullPicture) {
    Scene s;
    std::mt19937 random(98);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    const char* const texts[] = {"A", "plain", "\x86\xA2\x86\xA2", "\x95\xB6", "\x81\xA8", " "};
    for (uint16_t i = 0; i < PlaneBytes; ++i) s.machine.WriteSegmentByte(0xA800, i, 0xFF);  // palette index 1
    s.machine.OutPort(0x6A, 1);
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    vt.SetOwnDefaultBack({10, 20, 30});
    for (int step = 0; step < 300; ++step) {
        switch (pick(4)) {
            case 0:
                s.At(static_cast<int>(pick(79)) + 1, static_cast<int>(pick(25)) + 1, static_cast<uint8_t>(pick(256)),
                     texts[pick(6)]);
                break;
            case 1:
                s.machine.WriteSegmentByte(0xA200, static_cast<uint16_t>(pick(2000) * 2),
                                           static_cast<uint8_t>(pick(256)));
                break;
            case 2: s.Graphics(pick(2) == 0); break;
            default:
                s.machine.OutPort(0xA8, 1);
                s.machine.OutPort(static_cast<uint16_t>(0xAA + 2 * pick(3)), static_cast<uint8_t>(pick(16)));
        }
        vt.Feed(r.Frame(s.machine));
        if (step % 10 != 9) continue;
        Renderer full(ColorDepth::TrueColor, Renderer::Backs::Explicit);
        VtScreen expected;
        expected.Feed(full.Frame(s.machine));
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                ASSERT_EQ(vt.Char(col, row), expected.Char(col, row)) << step << " at " << col << "," << row;
                if (vt.Char(col, row) == static_cast<char32_t>(-1)) continue;  // a wide glyph's second column
                ASSERT_EQ(vt.Fg(col, row), expected.Fg(col, row)) << step << " at " << col << "," << row;
                ASSERT_EQ(vt.Bg(col, row), expected.Bg(col, row)) << step << " at " << col << "," << row;
            }
    }
}

// A cell whose pen differs from the last one only in the colour the default background had is
// sent without any SGR: an empty one would reset the text colour to the terminal's own.
TEST(Renderer, ACellAfterTheDefaultBackgroundChangedKeepsItsTextColour) {
    Scene s;
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    vt.Feed(r.Frame(s.machine));  // ends with a white cell on the default black
    s.AnalogBackEverywhere();
    s.At(7, 4, 0xE1, "2");
    const std::string diff = r.Frame(s.machine);
    vt.Feed(diff);
    EXPECT_EQ(diff.find("\x1B[m"), std::string::npos) << testing::PrintToString(diff);
    EXPECT_EQ(vt.Char(7, 4), U'2');
    EXPECT_EQ(vt.Fg(7, 4), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(vt.Bg(7, 4), (std::array<int, 3>{34, 68, 136}));
}

// NEC rows 9-11 are one cell each: every code there, known or not, is one terminal column.
TEST(Renderer, EveryOneCellCodeTakesOneColumn) {
    for (unsigned code = 0x8540; code <= 0x869E; ++code) {
        if ((code & 0xFF) < 0x40 || (code & 0xFF) == 0x7F || (code & 0xFF) > 0xFC) continue;
        Scene s;
        s.At(1, 25, 0xE1, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), '|'});
        Renderer r(ColorDepth::TrueColor);
        VtScreen vt;
        vt.Feed(r.Frame(s.machine));
        ASSERT_EQ(vt.Char(2, 25), U'|') << std::hex << code;
        ASSERT_EQ(vt.Char(1, 24), U' ') << std::hex << code;  // nothing scrolled
    }
}

TEST(Renderer, SendsOnlyWhatChanged) {
    Scene s;
    s.Out("\x1B[>5h");  // the cursor hidden, as in the editor
    s.At(7, 4, 0xE1, "Information 1   :  6");
    Renderer r(ColorDepth::TrueColor);
    VtScreen vt;
    const std::string first = r.Frame(s.machine);
    vt.Feed(first);
    EXPECT_TRUE(r.Frame(s.machine).empty() || r.Frame(s.machine).size() < 8);  // nothing new: (almost) nothing sent
    s.At(26, 6, 0xC5, "7");
    for (uint16_t i = 0; i < 15; ++i)
        s.machine.WriteSegmentByte(0xA200, static_cast<uint16_t>((3 * 80 + 6 + i) * 2), 0xC1);
    const std::string step = r.Frame(s.machine);
    vt.Feed(step);
    EXPECT_LT(step.size(), 80u) << step;  // tens of bytes, not a repaint
    EXPECT_GT(first.size(), 2000u);
    EXPECT_EQ(vt.Char(26, 6), U'7');
    EXPECT_EQ(vt.Fg(7, 4), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(vt.Row(4).substr(0, 26), "      Information 1   :  6");
}

TEST(Renderer, Nearest256PicksTheCubeOrTheGreys) {
    EXPECT_EQ(Nearest256(0, 0, 0), 16);
    EXPECT_EQ(Nearest256(255, 255, 255), 231);
    EXPECT_EQ(Nearest256(255, 0, 0), 196);
    EXPECT_EQ(Nearest256(119, 119, 119), 243);
    EXPECT_EQ(DepthFromEnvironment("truecolor"), ColorDepth::TrueColor);
    EXPECT_EQ(DepthFromEnvironment("24bit"), ColorDepth::TrueColor);
    EXPECT_EQ(DepthFromEnvironment(nullptr), ColorDepth::Palette256);
}

}  // namespace
}  // namespace hueza::test
