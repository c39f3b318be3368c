// The stand-in PC-98's console (HostConsole): text output into VRAM, keys through the
// definition table, line input, the break check, and the DOS services.
#include <gtest/gtest.h>

#include <filesystem>

#include "Harness.h"
#include "console/Text.h"

namespace hueza::test {
namespace {

TEST(HostConsoleText, TextLandsInVramWithWrapScrollAndControls) {
    ConsoleBench b;
    Console& con = b.con;
    con.MoveCursor(79, 1);
    con.Write("AB");
    EXPECT_EQ(b.machine.Text().RowText(1, 79, 80), "AB");
    EXPECT_EQ(b.machine.Text().CursorColumn(), 0);  // wrapped to the next row at once
    EXPECT_EQ(b.machine.Text().CursorRow(), 1);

    con.MoveCursor(80, 3);
    con.Write("\x81\xA1");  // ■ cannot split: it moves to the next row
    EXPECT_EQ(b.machine.Text().RowText(3, 80, 80), " ");
    EXPECT_EQ(b.machine.Text().CellText(1, 4), "\x81\xA1");
    EXPECT_EQ(b.machine.Text().At(0, 3).code, 0x2302);  // JIS 2223: 02h then 23h
    EXPECT_EQ(b.machine.Text().At(1, 3).code, 0x2382);  // the right half has bit 7 set
    EXPECT_EQ(b.machine.Text().CellText(2, 4), "");

    con.MoveCursor(1, 5);
    con.Write("\xB6\x86\x43X");  // half-width katakana and a NEC half-width piece: one cell each
    EXPECT_EQ(b.machine.Text().CellText(1, 5), "\xB6");
    EXPECT_EQ(b.machine.Text().CellText(2, 5), "\x86\x43");
    EXPECT_EQ(b.machine.Text().CellText(3, 5), "X");

    con.MoveCursor(10, 6);
    con.Write("abc\b\bZ\rQ\a");
    EXPECT_EQ(b.machine.Text().RowText(6, 1, 12), "Q        aZc");
    EXPECT_EQ(b.machine.Text().Bells(), 1u);

    con.MoveCursor(1, 7);
    con.Write("\x86\xA2");
    con.MoveCursor(2, 7);
    con.Write("x");  // writing over a right half blanks the left one
    EXPECT_EQ(b.machine.Text().RowText(7, 1, 2), " x");

    for (const int from : {2, 1}) {  // erasing to the line end from either half takes the whole character
        con.MoveCursor(1, 8);
        con.Write("\x95\xB6x");
        con.MoveCursor(static_cast<uint8_t>(from), 8);
        con.Write("\x1B[K");
        EXPECT_EQ(b.machine.Text().At(0, 7).code, 0x20) << from;
        EXPECT_EQ(b.machine.Text().RowText(8, 1, 3), "   ") << from;
    }

    con.MoveCursor(5, 25);
    con.Write("last\r\n");  // past row 25 the screen scrolls
    EXPECT_EQ(b.machine.Text().RowText(24, 5, 8), "last");
    EXPECT_EQ(b.machine.Text().RowText(1, 79, 80), "  ");
    EXPECT_EQ(b.machine.Text().CellText(1, 3), "\x81\xA1");

    con.MoveCursor(81, 1);  // off the screen: ignored
    con.MoveCursor(1, 26);
    EXPECT_EQ(b.machine.Text().CursorRow(), 24);
}

TEST(HostConsoleText, ColoursReverseAndTheCursorSequences) {
    ConsoleBench b;
    Console& con = b.con;
    const std::pair<uint8_t, uint8_t> colours[] = {{0, 0x01}, {1, 0x21}, {2, 0x81},  {3, 0xA1},
                                                   {4, 0x41}, {5, 0x61}, {14, 0xC1}, {15, 0xE1}};
    for (auto [colour, attribute] : colours) {
        con.SetColor(colour);
        con.MoveCursor(1, 1);
        con.Write("x");
        EXPECT_EQ(b.machine.Text().AttrAt(1, 1), attribute) << int(colour);
    }
    con.SetReverse(true);
    con.Write("y");
    EXPECT_EQ(b.machine.Text().AttrAt(2, 1), 0xE5);
    con.SetColor(14);
    con.ClearScreen();  // spaces in the current colour, cursor home
    EXPECT_EQ(b.machine.Text().AttrAt(80, 25), 0xC5);
    EXPECT_EQ(b.machine.Text().CursorRow(), 0);

    con.Write("\x1B[>5h");
    EXPECT_FALSE(b.machine.Text().CursorShown());
    con.Write("\x1B[>5l");
    EXPECT_TRUE(b.machine.Text().CursorShown());
    EXPECT_EQ(b.machine.Text().RowText(1, 1, 3), "   ");  // sequences leave no cells behind

    con.MoveCursor(1, 2);
    con.WriteNumber(7, 3);
    con.WriteNumber(99, 3);
    con.WriteNumber(123, 1);  // never cut
    EXPECT_EQ(b.machine.Text().RowText(2, 1, 9), "  7 99123");
}

TEST(HostConsoleKeys, KeysSendTheirDefinitionsOneByteAtATime) {
    // Power-on definitions, then the console's own ones after Initialise.
    ConsoleBench b({PcKey::Edit(EditingKey::Up), PcKey::Edit(EditingKey::Insert), PcKey::Edit(EditingKey::RollUp),
                    PcKey::Func(0), PcKey::Char('a')});
    EXPECT_EQ(b.con.ReadKey(), 0x0B);
    EXPECT_EQ(b.con.ReadKey(), 0x1B);
    EXPECT_EQ(b.con.ReadKey(), 'P');
    EXPECT_EQ(b.con.ReadKey(), 0x1B);  // ROLL UP sends nothing, f.1 sends ESC S without its label
    EXPECT_EQ(b.con.ReadKey(), 'S');
    EXPECT_EQ(b.con.ReadKey(), 'a');

    ConsoleBench own(
        {PcKey::Edit(EditingKey::Up), PcKey::Edit(EditingKey::ShiftHomeClear), PcKey::Func(0), PcKey::Func(19)});
    own.con.Initialise();
    const std::vector<uint8_t> expected = {0, 0x3A, 0, 0xAE, 0, 0x62, 0, 0x8B};
    for (uint8_t byte : expected) EXPECT_EQ(own.con.ReadKey(), byte);
    EXPECT_THROW(own.con.ReadKey(), ScriptEnded);
}

TEST(HostConsoleKeys, InitialiseKeepsTheUserDefinitionsAndExitPutsThemBack) {
    ConsoleBench b;
    // A user's own definitions of the up key and f.4, set as any program sets them.
    auto define = [&](uint16_t key, std::vector<uint8_t> definition) {
        Registers regs;
        regs.ax = key;
        regs.SetCl(0x0D);
        regs.data = definition.data();
        b.machine.Interrupt(0xDC, regs);
    };
    define(0x19, {'u', 'p', 0, 0, 0, 0});
    define(0x04, {0xFE, 'm', 'i', 'n', 'e', ' ', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(b.machine.Keys().EditingKeys()[4][0], 'u');
    ASSERT_EQ(b.machine.Keys().FunctionKeys()[3][1], 'm');
    const auto userEditing = b.machine.Keys().EditingKeys();
    const auto userFunction = b.machine.Keys().FunctionKeys();
    b.con.Initialise();
    EXPECT_EQ(b.machine.Keys().EditingKeys()[4][1], 0x3A);
    EXPECT_EQ(b.machine.Keys().FunctionKeys()[3][1], 0x65);
    try {
        b.con.Exit(5);
        FAIL();
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.code, 5);
    }
    EXPECT_EQ(b.machine.Keys().EditingKeys(), userEditing);
    EXPECT_EQ(b.machine.Keys().FunctionKeys(), userFunction);
}

TEST(HostConsoleKeys, StopIsCode3WhileTheBreakCheckIsOffAndEndsTheProgramWhileOn) {
    ConsoleBench b({PcKey::StopKey(), PcKey::StopKey()});
    b.con.SetBreakCheck(false);
    EXPECT_EQ(b.con.ReadKey(), 3);
    b.con.SetBreakCheck(true);
    EXPECT_THROW(b.con.ReadKey(), ProgramEnd);
}

TEST(HostConsoleLineInput, EchoesEditsAndKeepsTheFirstBytes) {
    struct Case {
        Keys typed;
        uint8_t keep;
        std::string result, echo;
    };
    const std::vector<Case> cases = {
        {{"abc", PcKey::Char(8), "d", key::Enter}, 12, "abd", "abd"},
        {{"abc", key::Esc, "xy", key::Enter}, 12, "xy", "xy"},
        {{"LONGFILENAME.CFG", key::Enter}, 12, "LONGFILENAME", "LONGFILENAME.CFG"},
        {{"\x95\xB6\x8F\x91", PcKey::Char(8), "A", key::Enter},
         12,
         "\x95\xB6"
         "A",
         "\x95\xB6"
         "A"},                                       // 文 then BS
        {{key::Up, "q", key::Enter}, 12, "q", "q"},  // a key with no character is not text
        {{key::Enter}, 12, "", ""},
    };
    for (const Case& c : cases) {
        ConsoleBench b(c.typed.list);
        b.con.Initialise();
        b.con.MoveCursor(53, 17);
        char buffer[128] = {};
        const uint8_t n = b.con.ReadLine(buffer, c.keep);
        EXPECT_EQ(std::string(buffer, n), c.result);
        EXPECT_EQ(b.machine.Text().RowText(17, 53, 80).substr(0, c.echo.size()), c.echo);
        EXPECT_EQ(b.machine.Text().RowText(17, 53 + static_cast<int>(c.echo.size()),
                                           53 + static_cast<int>(c.echo.size()) + 3),
                  "    ");                            // what was deleted is blank again
        EXPECT_EQ(b.machine.Text().CursorRow(), 17);  // RETURN moves to the next line
        EXPECT_EQ(b.machine.Text().CursorColumn(), 0);
    }

    // At most 126 bytes can be typed: the rest only ring the bell.
    Keys many{std::string(130, 'x'), key::Enter};
    ConsoleBench b(many.list);
    char buffer[200] = {};
    b.con.MoveCursor(1, 1);
    EXPECT_EQ(b.con.ReadLine(buffer, 200), 126);
    EXPECT_EQ(b.machine.Text().Bells(), 4u);
}

TEST(HostConsoleDos, EnvironmentPathsFreeSpaceAndFileErrors) {
    ConsoleBench b({}, {{"EDITOR", "vi -R"}});
    EXPECT_EQ(b.con.GetEnv("editor"), "vi -R");
    EXPECT_EQ(b.con.GetEnv("comspec"), "");

    char out[512];
    const uint16_t n = b.con.ExpandPath("a/./b/../c//QK98.COM", out, sizeof(out));
    EXPECT_EQ(std::string(out, n), b.h.dir + "/a/c/QK98.COM");
    EXPECT_EQ(std::string(out, b.con.ExpandPath("/x/../../y", out, sizeof(out))), "/y");

    EXPECT_GT(b.con.FreeBytes(b.h.dir), 3428);
    EXPECT_EQ(b.con.FreeBytes(b.h.dir + "/no-such-directory"), -1);

    const OpenedFile missing = b.con.OpenFile("MISSING.COM");
    EXPECT_EQ(missing.file, NoFile);
    EXPECT_EQ(missing.error.number, 2);
    std::filesystem::create_directory(b.h.Path("D"));
    const OpenedFile directory = b.con.CreateFile("D");
    EXPECT_EQ(directory.file, NoFile);
    EXPECT_EQ(directory.error.number, 5);

    const OpenedFile f = b.con.CreateFile("OUT.TXT");
    ASSERT_NE(f.file, NoFile);
    EXPECT_FALSE(f.error.Failed());  // each call reports its own outcome, not an earlier failure's
    EXPECT_FALSE(b.con.WriteTextLine(f.file, "one").Failed());
    EXPECT_FALSE(b.con.CloseFile(f.file).Failed());
    EXPECT_EQ(b.h.ReadFile("OUT.TXT"), (std::vector<uint8_t>{'o', 'n', 'e', 13, 10}));
    const FileHandle a = b.con.AppendFile("OUT.TXT").file;
    EXPECT_FALSE(b.con.WriteTextLine(a, "two").Failed());
    EXPECT_FALSE(b.con.CloseFile(a).Failed());
    EXPECT_EQ(b.h.ReadFile("OUT.TXT").size(), 10u);
}

TEST(HostConsoleDos, QuotedArgumentsAndTypedNamesThatDoNotFitAreNeverCutShort) {
    ConsoleBench b;
    Text<32> tail;
    tail.Append("/c x ");
    tail.Commit(b.con.QuoteArgument("it's", tail.End(), tail.Free()));
    EXPECT_EQ(tail.View(), "/c x 'it'\\''s'");
    tail.Commit(b.con.QuoteArgument(std::string(40, 'd'), tail.End(), tail.Free()));
    EXPECT_TRUE(tail.Overflowed());  // not silently dropped: the caller sees it did not fit
    EXPECT_EQ(tail.View(), "/c x 'it'\\''s'");
    Text<4> name;
    name.Commit(b.con.ConsoleNameToPath("\x95\xB6.CFG", name.End(), name.Free()));  // 文.CFG is 7 bytes of UTF-8
    EXPECT_TRUE(name.Overflowed());
    EXPECT_TRUE(name.Empty());
}

TEST(HostConsoleDos, CommandTailsBecomeHostArguments) {
    EXPECT_EQ(HostConsole::TailArguments("/c vi QK.CFG"), (std::vector<std::string>{"-c", "vi QK.CFG"}));
    EXPECT_EQ(HostConsole::TailArguments(" /C  x"), (std::vector<std::string>{"-c", "x"}));
}

}  // namespace
}  // namespace hueza::test
