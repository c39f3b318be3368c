// The configuration export, and the editor and companion run as child programs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Fixture.h"
#include "Harness.h"
#include "HeadlessRun.h"
#include "RefusedConfigs.h"
#include "Texts.h"
#include "Tools.h"
#include "export/Export.h"

namespace hueza::test {
namespace {

// The body's status, from a child under a file-size limit of its own (SIGXFSZ ignored, as HUEZA does).
int StatusUnderFileSizeLimit(rlim_t bytes, const std::function<int()>& body) {
    // The limit set below belongs to the child alone, so the test process can go on writing files
    // of any size. What the body writes to disk is there for the parent afterwards, but changes to
    // objects in memory are lost with the child; only the exit status comes back.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The default action of this signal would kill the child at the first write past the
        // limit. Ignored, the write fails with an error instead, which is the path the tests want
        // to see.
        std::signal(SIGXFSZ, SIG_IGN);
        // The present limits are read first so that the hard limit is handed back unchanged and
        // only the soft one drops.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // The body's result becomes the exit status, so it must lie within 0 to 255. _exit ends
        // the child without running exit handlers or static destructors, which belong to the
        // parent's test run.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for a child that ended by a signal; no exit status can equal it, so a comparison
    // with an expected status fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Run options whose prepare step makes the directory SUB below the test directory, for names typed
// with a directory in them.
RunOptions WithSubdirectory() {
    return {.prepare = [](Harness& h, Scenario&) { std::filesystem::create_directory(h.Path("SUB")); }};
}

// DirectoryLength gives a count of leading bytes to keep, not a string. The separator before the
// last component is left out: "A:\QK98.COM" keeps 2 bytes, "A:". A path that ends in its
// separator, "A:\", keeps all 3.
TEST(TargetDirectory, IsTheExpandedPathWithoutItsLastComponent) {
    const struct {
        std::string path;
        char separator;
        // Set for DOS paths, where a 5Ch byte can be the second half of a character. It must be
        // clear for UTF-8 host paths: É ends in the byte 89h, which as a Shift-JIS lead byte would
        // take the following '/' with it.
        bool shiftJis;
        std::string directory;
    } cases[] = {
        {"A:\\TOOLS\\QK98.COM", '\\', true, "A:\\TOOLS"},
        {"A:\\QK98.COM", '\\', true, "A:"},
        {"/QK98.COM", '/', false, ""},  // the root: the export goes to "/QK.CFG"
        {"/home/user/qk/QK98.COM", '/', false, "/home/user/qk"},
        {"A:\\\x95\\\\QK98.COM", '\\', true, "A:\\\x95\\"},  // 表's trail byte is 5Ch, not a separator
        {"A:\\", '\\', true, "A:\\"},
        {"QK98.COM", '\\', true, ""},
        // UTF-8 host paths: bytes that would be Shift-JIS lead bytes do not swallow the separator.
        {"/home/\u30C6\u30B9\u30C8/QK98.COM", '/', false, "/home/\u30C6\u30B9\u30C8"},
        {"/home/CAF\u00C9/QK98.COM", '/', false, "/home/CAF\u00C9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path.substr(0, DirectoryLength(c.path, c.separator, c.shiftJis)), c.directory) << c.path;
}

// A target whose setting bytes are chosen so that each form of the export's lines turns up.
// GoldenConfig holds the text expected from it, so a change to a value here needs the matching
// line changed there.
TargetFixture GoldenFixture() {
    TargetFixture f;
    // Two tables of 26 entries, 48 bytes each, lie back to back: 649 + 26 * 48 = 1897, and 1897 +
    // 26 * 48 = 3145, where the command lines begin. A zero in the first byte makes an entry
    // empty.
    for (uint16_t i = 0; i < 26; ++i) {
        f.Set(static_cast<uint16_t>(649 + 48 * i), 0);
        f.Set(static_cast<uint16_t>(1897 + 48 * i), 0);
    }
    // Entry 1 starts at 649 + 48 = 697 and is filled to its last byte, 744. The export must stop
    // after 47 bytes: the X is absent from the expected 1B line, and the text does not run on into
    // entry 2 at 745.
    f.Raw(697, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu").Set(744, 'X');  // 47 bytes, no zero
    f.Text(745, "A:\\\x95\xB6\x8F\x91");                                          // A:\文書
    f.Text(1897, "*.DOC").Text(1897 + 48 * 25, "Z");
    // Five command lines, again 48 bytes apart, from 3145 to 3337. The second and fourth are
    // empty, to show that their keys are still written with nothing after the equals sign.
    f.Text(3145, "VZ -Ta8").Set(3193, 0).Text(3241, "LHA x").Set(3289, 0).Text(3337, "PKZIP -a");
    // The 3 at 3387 is exported as "back = 2"; the other five values come out as they stand, 3388
    // to 3390 as Green, Red and Blue.
    f.Set(3385, 1).Set(3386, 0).Set(3387, 3).Set(3388, 15).Set(3389, 0).Set(3390, 7);
    // These are written as the low three bits plus the rest. 136 gives "0 +  8" and 203 gives "3 +
    // 72", both without the 128 bit, while 200 in the title byte keeps it and gives "0 + 200".
    f.Set(3394, 136).Set(3395, 200).Set(3396, 203);
    // Twelve bytes take the values 0 to 7 and then 0 to 3, so neighbouring lines differ and a
    // swapped or shifted entry shows.
    for (uint16_t i = 0; i < 12; ++i) f.Set(static_cast<uint16_t>(3397 + i), static_cast<uint8_t>(i % 8));
    // 63 splits into "7 + 56" and 8 into "0 +  8", whereas 0 is written alone, without a sum. The
    // 2 at 3412 comes out as "cursor = 1".
    f.Set(3409, 63).Set(3410, 8).Set(3411, 0).Set(3412, 2);
    // The 24 at 422 is exported one higher, as "TxtLine = 25"; the zero at 429 gives "ChildEnv=
    // 0".
    f.Set(426, 0xD7).Set(3413, 0x05).Set(421, 5).Set(422, 24).Set(429, 0);
    return f;
}

// The expected text is spelled out here and not built with BuildConfig, so that a mistake in the
// export cannot hide in the expectation. It must match GoldenFixture byte for byte, including the
// uneven spaces around the equals signs.
std::string GoldenConfig() {
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\r\n"; };
    // Only the first three entries are given; the other 23 are empty strings and yield lines such
    // as "1D", tab, "=".
    const std::string first[26] = {"", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu", "A:\\\x95\xB6\x8F\x91"};
    for (int i = 0; i < 26; ++i) line(std::string("1") + static_cast<char>('A' + i) + "\t=" + first[i]);
    line(";");
    // Of the second table only the first and last entries hold text, which checks both ends of the
    // loop over the entries.
    for (int i = 0; i < 26; ++i)
        line(std::string("2") + static_cast<char>('A' + i) + "\t=" + (i == 0 ? "*.DOC" : i == 25 ? "Z" : ""));
    line(";");
    // clang-format off: the expected lines stand grouped as the file groups them
    for (const char* s : {"editor\t= VZ -Ta8",
                          "arc\t= ",
                          "lzs\t= LHA x",
                          "lzh\t= ",
                          "pack\t= PKZIP -a",
                          "yes\t= 1",
                          "click\t= 0",
                          "back\t= 2",
                          ";",
                          "Green\t= 15",
                          "Red\t= 0",
                          "Blue\t= 7",
                          ";",
                          "wind\t= 0 +  8",
                          "title\t= 0 + 200",
                          "popup\t= 3 + 72",
                          ";",
                          "info1\t= 0",
                          "info2\t= 1",
                          "attrib\t= 2",
                          "system\t= 3",
                          "hidden\t= 4",
                          "readon\t= 5",
                          "normal\t= 6",
                          "label\t= 7",
                          "dir1\t= 0",
                          "dir2\t= 1",
                          "view\t= 2",
                          "tree\t= 3",
                          ";",
                          "func\t= 7 + 56",
                          "select\t= 0 +  8",
                          "input\t= 0",
                          ";",
                          "cursor\t= 1",
                          "line\t= 1",
                          "viewCR\t= 1",
                          "small\t= 1",
                          "second\t= 1",
                          "search\t= 1",
                          ";",
                          "SideLine= 1",
                          "space\t= 1",
                          "ems40\t= 1",
                          ";",
                          "mode\t= 5",
                          ";",
                          "TxtLine = 25",
                          "ChildEnv= 0"})
        line(s);
    // clang-format on
    return out;
}

// The keys run out after Enter with the editor still running, so the run has not ended and its
// screen can be examined as the user would see it after an export.
TEST(Export, WritesTheGoldenFileNextToTheTargetAndLeavesTheTargetAlone) {
    HeadlessRun e(GoldenFixture(), {"f", key::Enter});
    ASSERT_FALSE(e.result.ended);
    const std::string written = FileText(e.h, "QK.CFG");
    EXPECT_EQ(written, GoldenConfig());
    size_t lines = 0;
    // Each hit is stepped over by its two bytes. The sum is 26 + 1 + 26 + 1 lines for the two
    // tables and their separators, then 49 more, 103 in all.
    for (size_t i = 0; (i = written.find("\r\n", i)) != std::string::npos; i += 2) ++lines;
    EXPECT_EQ(lines, 103u);
    EXPECT_EQ(e.h.ReadFile("QK98.COM"), e.before);
    // The bytes alone would not show a rewrite with equal contents; the unchanged old time stamp
    // does.
    EXPECT_EQ(e.h.ModifiedNs("QK98.COM"), OldStamp);
    EXPECT_EQ(e.m().Text().RowText(4, 7, 11), "Frame");  // the editor is back, on the same item
    EXPECT_EQ(e.LookAt(26, 4), "yellow reverse");
    EXPECT_FALSE(e.m().Text().CursorShown());
}

// BuildConfig is called directly on a zeroed image, so each value set below can be tied to its
// line with no target file or keys involved.
TEST(Export, ValueFormsOnTheirOwn) {
    SettingsImage image{};
    // 128 has only the high bit, which the wind line drops, so a plain 0 is left. The 8 in the
    // next byte has low bits of 0 and gives "0 +  8".
    ImageByte(image, 3394) = 128;
    ImageByte(image, 3395) = 8;
    // Far out of range on purpose: 200 is exported as 2, like the 3 in GoldenFixture.
    ImageByte(image, 3387) = 200;
    ImageByte(image, 3413) = 0x08;
    // Zero stays "TxtLine = 0" and is not raised by one as 24 is.
    ImageByte(image, 422) = 0;
    ImageByte(image, 3412) = 0;
    // Six digits with no zero after them: the export takes five, so "123456" becomes 12345.
    for (uint16_t i = 0; i < 6; ++i) ImageByte(image, static_cast<uint16_t>(429 + i)) = static_cast<uint8_t>('1' + i);
    ConfigText out;
    BuildConfig(image, out);
    const std::string text(out.View());
    // The line end in front of each expected string ties it to the start of a line, so a key that
    // is the tail of another cannot match.
    for (const char* expected : {"\r\nwind\t= 0\r\n", "\r\ntitle\t= 0 +  8\r\n", "\r\nback\t= 2\r\n",
                                 "\r\nspace\t= 0\r\n", "\r\nems40\t= 1\r\n", "\r\nTxtLine = 0\r\n",
                                 "\r\ncursor\t= 0\r\n", "\r\nChildEnv= 12345\r\n", "\r\nSideLine= 0\r\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // "ChildEnv= 12345" and its line end are 17 bytes, which must be the very last ones.
    EXPECT_EQ(text.substr(text.size() - 17), "ChildEnv= 12345\r\n");  // nothing after the last line
}

// Covers the prompt's place on the screen, the echo of typed bytes, and how the typed bytes become
// a file name.
TEST(Export, ThePromptAndTheName) {
    HeadlessRun asked(TargetFixture::Demo(), {"f"});
    const std::string& prompt = text::ExportPrompt;
    // Columns 9 to 74 make 66; with 8 blanks before and 9 after, the prompt has to fill 49. A
    // change to the text's length moves the colon and the cursor checked below.
    EXPECT_EQ(asked.m().Text().RowText(17, 9, 74), std::string(8, ' ') + prompt + std::string(9, ' '));
    EXPECT_EQ(asked.m().Text().RowText(17, 51, 51), ":");
    EXPECT_EQ(asked.m().Text().RowText(17, 65, 65), "<");
    EXPECT_TRUE(asked.m().Text().CursorShown());
    // The cursor position counts from 0 and RowText from 1, hence 52 for column 53. Columns 53 to
    // 64, between the colon and the "<", hold the 12 bytes a name may have.
    EXPECT_EQ(asked.m().Text().CursorColumn(), 52);  // (53, 17)
    EXPECT_EQ(asked.m().Text().CursorRow(), 16);
    HeadlessRun typing(TargetFixture::Demo(), {"f", "MY"});
    EXPECT_EQ(typing.m().Text().RowText(17, 53, 54), "MY");  // echoed after the colon
    EXPECT_EQ(typing.m().Text().CursorColumn(), 54);

    // Typed names are Shift-JIS and the expected files are in the host's UTF-8. In the last case
    // 11 letters and a two-byte character make 13 bytes; the cut at 12 would leave half a
    // character, so that half goes too.
    const struct {
        Keys typed;
        std::string file;
    } names[] = {
        {{"MY.CFG", key::Enter}, "MY.CFG"},
        {{"ABCDEFGHIJKLMN", key::Enter}, "ABCDEFGHIJKL"},      // the first 12 bytes
        {{"my.cfg", key::Enter}, "my.cfg"},                    // as typed, not upper-cased
        {{"\x95\xB6.CFG", key::Enter}, "文.CFG"},              // Shift-JIS typed, the host's UTF-8 on disk
        {{"ABCDEFGHIJK\x95\xB6", key::Enter}, "ABCDEFGHIJK"},  // the cut at 12 bytes drops 文's lone lead byte
    };
    for (const auto& n : names) {
        Keys keys{"f"};
        keys += n.typed;
        HeadlessRun e(TargetFixture::Demo(), keys);
        EXPECT_TRUE(std::filesystem::exists(e.h.Path(n.file))) << n.file;
        // A typed name takes the place of the default one, so no QK.CFG may appear beside it.
        EXPECT_FALSE(std::filesystem::exists(e.h.Path("QK.CFG")));
    }
    // A name with a directory in it goes there when the directory exists.
    const HeadlessRun sub(TargetFixture::Demo(), {"f", "SUB/X.CFG", key::Enter}, WithSubdirectory());
    EXPECT_TRUE(std::filesystem::exists(sub.h.Path("SUB/X.CFG")));
}

// Both names hold the byte 5Ch. In the first it stands alone and splits directory from file; in
// the second it follows 95h and is part of a character, so the file lands in the test directory
// itself.
TEST(Export, ABackslashInATypedNameIsTheDirectorySeparatorUnlessItIsATrailByte) {
    const struct {
        std::string typed;
        std::string file;
    } cases[] = {
        {"SUB\\X.CFG", "SUB/X.CFG"}, {"\x95\\.CFG", "\u8868.CFG"},  // 表 ends in 5Ch, and is one character
    };
    for (const auto& c : cases) {
        const HeadlessRun run(TargetFixture::Demo(), {"f", std::string_view(c.typed), key::Enter}, WithSubdirectory());
        EXPECT_TRUE(std::filesystem::exists(run.h.Path(c.file))) << c.file;
    }
}

TEST(Export, UnsavedEditsAreExported) {
    // Two steps down lead from item 0 to the item on row 6, and Right raises its value from 6 to
    // 7. Nothing is saved, so the 7 in the export can only come from the editor's values in
    // memory. The capital F works like the small one.
    HeadlessRun e(TargetFixture::Demo(), {key::Down, key::Down, key::Right, "F", key::Enter});
    EXPECT_NE(FileText(e.h, "QK.CFG").find("\r\ninfo1\t= 7\r\n"), std::string::npos);
    EXPECT_EQ(e.h.ReadFile("QK98.COM"), e.before);
    EXPECT_EQ(e.m().Text().RowText(6, 24, 26), "  7");
}

// Enter counts as yes and Space as no. In the last case Esc and x are neither: the question stays
// until N answers it.
TEST(Export, AnExistingFileIsReplacedOnlyAfterYes) {
    const std::string old = "old contents\r\n";
    struct Case {
        Keys answer;
        bool replaced;
    };
    const Case cases[] = {{{"y"}, true},  {{"Y"}, true},         {{key::Enter}, true},
                          {{"n"}, false}, {{key::Space}, false}, {{key::Esc, "x", "N"}, false}};
    for (const Case& c : cases) {
        DemoHarness h;
        h.WriteFile("QK.CFG", std::vector<uint8_t>(old.begin(), old.end()));
        Keys keys{"f", key::Enter};
        keys += c.answer;
        Keys asked{"f", key::Enter};
        // A run that stops at the question, with no answer given. It leaves QK.CFG alone and
        // yields the number of bells so far, the base for the count below.
        h.Run({.args = {"QK98.COM"}, .keys = asked});
        const std::string question = " " + text::ReplaceQuestion + "   ";
        EXPECT_EQ(h.machine.Text().RowText(17, 9, 74), question);
        const uint32_t bellsAsked = h.machine.Text().Bells();
        // This run starts over from the target file, so the keys that lead to the question are
        // typed again before the answer.
        h.Run({.args = {"QK98.COM"}, .keys = keys});
        EXPECT_EQ(FileText(h, "QK.CFG") == old, !c.replaced);
        EXPECT_EQ(h.machine.Text().Bells(), bellsAsked + c.answer.list.size());  // every key read rings
    }
}

// Each case is run twice: once with the keys stopping at the message, to read it, and once with
// one more key, to see the editor come back.
TEST(Export, FailuresShowTheirMessageWaitForAKeyAndKeepEveryEdit) {
    const std::string noSpace = std::string(5, ' ') + text::DiskFull + " " + text::HitAnyKey + std::string(6, ' ');
    const std::string failed = std::string(12, ' ') + text::AbnormalEnd + "  " + text::HitAnyKey + std::string(14, ' ');
    // One failure: how the directory is made ready, which faults the DOS layer plays, what is
    // typed at the name prompt, and the start of the message row.
    struct Case {
        const char* name;
        std::function<void(Harness&)> setUp;
        DosFaults faults;
        Keys name_;
        std::string message;
    };
    // Two messages are told apart. Lack of space, or a drive whose free space cannot be had, gives
    // the disk message; a failure to create, write or close gives the general one, even when the
    // disk fills up during the write.
    const std::vector<Case> cases = {
        {"too little space", [](Harness&) {}, {.freeBytes = 3427}, {key::Enter}, noSpace},
        {"no such drive", [](Harness&) {}, {.freeBytes = -1}, {key::Enter}, noSpace},
        {"QK.CFG is a directory",
         [](Harness& h) { std::filesystem::create_directory(h.Path("QK.CFG")); },
         {},
         {key::Enter},
         failed},
        {"read-only QK.CFG counts as new and cannot be created",
         [](Harness& h) {
             h.WriteFile("QK.CFG", {'x'});
             ::chmod(h.Path("QK.CFG").c_str(), 0444);
         },
         {},
         {key::Enter},
         failed},
        {"a directory that does not exist", [](Harness&) {}, {}, {"NO/X.CFG", key::Enter}, failed},
        {"the write fails", [](Harness&) {}, {.writeErrno = EIO}, {key::Enter}, failed},
        {"the disk fills up", [](Harness&) {}, {.writeLimit = 100}, {key::Enter}, failed},
        {"the close fails", [](Harness&) {}, {.closeErrno = EIO, .closesBeforeFault = 1}, {key::Enter}, failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoHarness h;
        c.setUp(h);
        // Changing row 6 from 6 to 7 before the export gives the test something to lose: if the
        // error path reloaded the target, the row would show 6 again.
        Keys keys{key::Down, key::Down, key::Right, "f"};  // an unsaved edit first
        keys += c.name_;
        RunResult r = h.Run({.args = {"QK98.COM"}, .keys = keys, .faults = c.faults});
        ASSERT_FALSE(r.ended);
        // Only as many bytes as the expected message has are compared, so what follows it on the
        // row does not matter.
        EXPECT_EQ(h.machine.Text().RowText(17, 9, 74).substr(0, c.message.size()), c.message);
        keys += Keys{"z"};  // the key that ends the wait
        r = h.Run({.args = {"QK98.COM"}, .keys = keys, .faults = c.faults});
        ASSERT_FALSE(r.ended);
        EXPECT_EQ(h.machine.Text().RowText(6, 24, 26), "  7");  // the editor again, the edit kept
        EXPECT_EQ(LookAt(h.machine, 26, 6), "yellow reverse");
    }
}

// Each entry of RefusedConfigs brings its own setup and its own check that what it set up is still
// as it was.
TEST(Export, AQkCfgThatIsRefusedIsLeftExactlyAsItWas) {
    const std::string failed = std::string(12, ' ') + text::AbnormalEnd + "  ";
    for (const RefusedConfig& c : RefusedConfigs()) {
        SCOPED_TRACE(c.name);
        const auto prepare = [&](Harness& h, Scenario&) { c.setUp(h); };
        HeadlessRun run(TargetFixture::Demo(), {"f", key::Enter}, {.prepare = prepare});
        ASSERT_FALSE(run.result.ended);
        // The keys stop at the Enter that ends the name, so a replace question would still fill
        // this row. Finding the message there shows the refusal came first.
        EXPECT_EQ(run.m().Text().RowText(17, 9, 74).substr(0, failed.size()), failed);  // no question was asked
        c.check(run.h);
    }
}

// The same faults are played twice, without and with an old QK.CFG. A file the export made itself
// must go, while an old one must keep its bytes even though the user agreed to replace it.
TEST(Export, AFileMadeByTheExportAndNotFilledIsRemovedButAnOldOneNever) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    const DosFaults faults[] = {
        {.writeErrno = EIO}, {.writeLimit = 100}, {.closeErrno = EIO, .closesBeforeFault = 1}, {.dropWrites = true}};
    for (const DosFaults& f : faults) {
        // The final z ends the wait at the failure message, so the clean-up is judged after the
        // export has returned to the editor.
        const HeadlessRun fresh(TargetFixture::Demo(), {"f", key::Enter, "z"}, {.faults = f});
        EXPECT_FALSE(std::filesystem::exists(fresh.h.Path("QK.CFG")));
        // Removing the file is not enough; the failure paths, a failed close among them, must also
        // leave no file open.
        EXPECT_EQ(fresh.h.lastDos->OpenFileCount(), 0u);

        const auto oldFile = [&](Harness& h, Scenario&) { h.WriteFile("QK.CFG", old); };
        // With an old file present the question comes first, so y answers it and z ends the wait
        // at the message.
        const HeadlessRun existing(TargetFixture::Demo(), {"f", key::Enter, "y", "z"},
                                   {.faults = f, .prepare = oldFile});
        EXPECT_EQ(existing.h.ReadFile("QK.CFG"), old);
    }
}

// Under a file-size limit the export stops part-way: the old QK.CFG must come out as it was, date
// and time too, and nothing else be left in the directory. The run is in a child so the limit is its own.
TEST(Export, AFailedOverwriteUnderAFileSizeLimitKeepsTheOldQkCfg) {
    DemoHarness h;
    // The two tables alone need 52 lines of at least 6 bytes, 312 in all, so no export fits into
    // the 256 bytes allowed below. An overwrite in place would show as a changed start or a lost
    // tail of these 2000 bytes.
    const std::vector<uint8_t> old(2000, 'o');
    h.WriteFile("QK.CFG", old);
    h.SetModifiedNs("QK.CFG", OldStamp);
    // The screen lives in the child's copy of the harness, so the message is checked inside the
    // body and reported as 0 or 1. The files are on disk and are checked by the parent.
    const int status = StatusUnderFileSizeLimit(256, [&] {
        const RunResult r = h.Run({.args = {"QK98.COM"}, .keys = {"f", key::Enter, "y"}});
        const std::string failed = std::string(12, ' ') + text::AbnormalEnd;
        return !r.ended && h.machine.Text().RowText(17, 9, 74).substr(0, failed.size()) == failed ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the failure was not reported";
    EXPECT_EQ(h.ReadFile("QK.CFG"), old);
    EXPECT_EQ(h.ModifiedNs("QK.CFG"), OldStamp);
    // A list of the whole directory also catches a temporary file left under a name nobody
    // foresaw. It is sorted because directory_iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(h.dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QK.CFG", "QK98.COM"}));
}

// A replaced QK.CFG keeps its permissions; the new file took its place whole.
TEST(Export, AReplacedQkCfgKeepsItsPermissions) {
    // Mode 0640 differs from the 0644 that new files commonly get, so a replacement that did not
    // take over the old mode would show.
    const auto oldFile = [](Harness& h, Scenario&) {
        h.WriteFile("QK.CFG", {'o', 'l', 'd'});
        ::chmod(h.Path("QK.CFG").c_str(), 0640);
    };
    const HeadlessRun run(GoldenFixture(), {"f", key::Enter, "y"}, {.prepare = oldFile});
    EXPECT_EQ(FileText(run.h, "QK.CFG"), GoldenConfig());
    struct stat st {};
    ASSERT_EQ(::stat(run.h.Path("QK.CFG").c_str(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves only the permission bits to
    // compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The export and both tools use the directory that holds the file actually opened.
TEST(TargetDirectory, IsWhereTheOpenedTargetIsForAnyNameAndThroughLinks) {
    // In the last case link points to real/sub, so the system resolves "link/.." to real. Cutting
    // the path as text would give the test directory instead, where the target is not.
    const struct {
        const char* name;
        std::string makeDir;  // made below the test directory
        std::string link;     // a link to makeDir/sub when not empty
        std::string arg;
        std::string expected;  // the directory, below the test directory
    } cases[] = {
        {"Japanese name", "\u30C6\u30B9\u30C8", "", "\u30C6\u30B9\u30C8/QK98.COM", "\u30C6\u30B9\u30C8"},
        {"accented name", "CAF\u00C9", "", "CAF\u00C9/QK98.COM", "CAF\u00C9"},
        {".. after a link", "real", "link", "link/../QK98.COM", "real"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Tools tools(h);
        std::filesystem::create_directories(h.Path(c.makeDir + "/sub"));
        if (!c.link.empty()) std::filesystem::create_directory_symlink(h.Path(c.makeDir + "/sub"), h.Path(c.link));
        TargetFixture::Demo().WriteTo(h.Path(c.makeDir + "/QK98.COM"));
        // One run does the export and then starts the editor, so both can be held to the same
        // directory: the file must exist there and the editor must be given that very path.
        const RunResult r = h.Run({.args = {c.arg},
                                   .keys = {"f", key::Enter, "e"},
                                   .env = {{"COMSPEC", h.Path("sh-stub")}, {"EDITOR", h.Path("my-editor")}}});
        ASSERT_FALSE(r.ended);
        EXPECT_TRUE(std::filesystem::exists(h.Path(c.expected + "/QK.CFG")));
        EXPECT_FALSE(std::filesystem::exists(h.Path("QK.CFG")));
        EXPECT_EQ(tools.Log("editor.log"), h.Path(c.expected + "/QK.CFG") + "\n");
    }
}

// The script logs its arguments and then changes one byte of the target. Setting offsets count
// from 1 and dd's seek from 0, hence 3396 for the byte at 3397.
TEST(Tools, TheCompanionGetsTheDirectoryAndConfigPathAndItsChangesAreReadBack) {
    Harness h;
    Tools tools(h);
    // Information 1 (3397) becomes 1 in the file while the companion runs.
    tools.Script("vovazu2", "printf '%s\\n' \"$@\" >> '" + h.Path("companion.log") +
                                "'\nprintf '\\001' | dd of=QK98.COM bs=1 seek=3396 conv=notrunc 2>/dev/null\n");
    TargetFixture::Demo().WriteTo(h.Path("QK98.COM"));
    const std::map<std::string, std::string> env = {{"COMSPEC", h.Path("sh-stub")}};
    // An unsaved edit of item 0 is replaced by the file's value after the reload.
    RunResult r = h.Run({.args = {"QK98.COM"}, .keys = {key::Right, "c"}, .env = env});
    ASSERT_FALSE(r.ended);
    // This run stops at the pause, where the child's output is still on the screen; the message
    // stands below it, on row 2.
    EXPECT_EQ(h.machine.Text().RowText(2, 1, 24), " " + text::HitAnyKey);  // after what the child left
    EXPECT_TRUE(h.machine.Text().CursorShown());
    // The first log shows the command line as handed to the interpreter, quotes included; the
    // second shows the arguments the companion received once the shell had taken the quotes off.
    // The "-" stands outside the quotes but joins the path as one argument.
    EXPECT_EQ(tools.Log("interpreter.log"), "-c\nvovazu2 '" + h.dir + "' -'" + h.dir + "/QK.CFG'\n");
    EXPECT_EQ(tools.Log("companion.log"), h.dir + "\n-" + h.dir + "/QK.CFG\n");

    // The same keys again, with Esc to end the pause. The logs are appended to, so they had to be
    // checked before this run.
    r = h.Run({.args = {"QK98.COM"}, .keys = {key::Right, "c", key::Esc}, .env = env});
    ASSERT_FALSE(r.ended);  // ESC ended the pause and did nothing else
    // Row 6 shows the 1 that the companion wrote. Row 4 had been raised from 7 to 8 without saving
    // and is back at 7, since the reload takes all values from the file.
    EXPECT_EQ(h.machine.Text().RowText(6, 24, 26), "  1");
    EXPECT_EQ(h.machine.Text().RowText(4, 24, 26), "  7");
    EXPECT_FALSE(h.machine.Text().CursorShown());
    EXPECT_EQ(LookAt(h.machine, 26, 4), "yellow reverse");  // still on item 0
}

// A target in the root directory: its full path is /QK98.COM, and QK.CFG is /QK.CFG in both tails.
TEST(Tools, ATargetInTheRootGivesSlashQkCfg) {
    // The current directory is the root here, so a bare name must expand with a single slash.
    const HostDos root("/");
    EXPECT_EQ(root.Expand("QK98.COM"), "/QK98.COM");
    EXPECT_EQ(root.Expand("/QK98.COM"), "/QK98.COM");
    // The stubs and their logs live in a test directory of their own; the root is only named in
    // paths.
    Harness stubs;
    Tools tools(stubs);
    // LaunchTool is called directly on the bench. The one Enter is for the companion's pause, as
    // an editor that ends well does not wait. With neither VISUAL nor EDITOR nor PATH set, the
    // editor is vi.
    ConsoleBench bench({key::Enter}, {{"COMSPEC", stubs.Path("sh-stub")}});
    SettingsImage image{};
    ItemValues values{};
    TargetBytes lastRead{};
    LaunchTool(bench.con, Tool::Editor, "/QK98.COM", image, values, lastRead);
    LaunchTool(bench.con, Tool::Companion, "/QK98.COM", image, values, lastRead);
    // The directory of a target in the root is the empty string. It still has to be passed, as '',
    // or the config path would move up to become the first argument.
    EXPECT_EQ(tools.Log("interpreter.log"), "-c\nvi '/QK.CFG'\n-c\nvovazu2 '' -'/QK.CFG'\n");
}

// The first f.2 starts the companion through its second byte, the next one ends the pause with
// both bytes, the plain c starts the companion again, and Enter ends that pause. Two runs must be
// logged.
TEST(Tools, AKeyThatEndsThePauseHasNoFurtherEffect) {
    DemoHarness h;
    Tools tools(h);
    const std::map<std::string, std::string> env = {{"COMSPEC", h.Path("sh-stub")}};
    // f.2 sends 0 and "c": it runs the companion, and at the pause both bytes are the one key.
    RunResult r = h.Run({.args = {"QK98.COM"}, .keys = {key::F(2), key::F(2), "c", key::Enter}, .env = env});
    ASSERT_FALSE(r.ended);
    EXPECT_EQ(tools.Log("companion.log"),
              std::string(h.dir + "\n-" + h.dir + "/QK.CFG\n") + h.dir + "\n-" + h.dir + "/QK.CFG\n");
}

TEST(Tools, PathsReachTheChildrenAsOnePlainArgumentEach) {
    Harness h;
    Tools tools(h);
    // The directory name holds blanks, a command substitution in both spellings, and single
    // quotes. The quotes are the hard part, because they would end a simply quoted argument early.
    const std::string dir = h.dir + "/a b $(touch pwned) `touch pwned2` 'q'";
    std::filesystem::create_directory(dir);
    TargetFixture::Demo().WriteTo(dir + "/QK98.COM");
    const std::map<std::string, std::string> env = {{"COMSPEC", h.Path("sh-stub")}, {"EDITOR", h.Path("my-editor")}};
    RunResult r = h.Run({.args = {dir + "/QK98.COM"}, .keys = {"c", key::Enter, "e"}, .env = env});
    ASSERT_FALSE(r.ended);
    EXPECT_EQ(tools.Log("companion.log"), dir + "\n-" + dir + "/QK.CFG\n");
    EXPECT_EQ(tools.Log("editor.log"), dir + "/QK.CFG\n");
    // Had the shell run one of the substitutions, touch would have left a file in its working
    // directory, so the likely places are searched.
    EXPECT_FALSE(std::filesystem::exists(h.Path("pwned")));
    EXPECT_FALSE(std::filesystem::exists(h.Path("pwned2")));
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
}

TEST(Tools, TheEditorOpensQkCfgWithEditorOrTheDefault) {
    // An empty EDITOR counts like one that is not set. The third value carries an option, so it
    // must reach the shell unquoted to be split into program and argument.
    for (const char* editor : std::vector<const char*>{"", nullptr, "my-editor -x"}) {
        DemoHarness h;
        Tools tools(h);
        std::map<std::string, std::string> env = {{"COMSPEC", h.Path("sh-stub")}};
        if (editor != nullptr) env["EDITOR"] = editor;
        RunResult r = h.Run({.args = {"QK98.COM"}, .keys = {key::Right, "E"}, .env = env});
        ASSERT_FALSE(r.ended);  // no pause: straight back to the editor
        const std::string command = editor != nullptr && *editor ? std::string(editor) : "vi";
        EXPECT_EQ(tools.Log("interpreter.log"), "-c\n" + command + " '" + h.dir + "/QK.CFG'\n");
        // The editor's log has one argument per line: "-x" stands on a line of its own before the
        // path, while vi gets the path alone.
        EXPECT_EQ(tools.Log("editor.log"), (command == "vi" ? "" : "-x\n") + h.dir + "/QK.CFG\n");
        // Unlike the companion, the editor does not cause a reload, so the unsaved 8 is still
        // there.
        EXPECT_EQ(h.machine.Text().RowText(4, 24, 26), "  8");  // the edit kept
        EXPECT_EQ(h.machine.Text().RowText(1, 4, 5), "\x86\xB1");
    }
}

// As Debian's own tools choose: VISUAL, then EDITOR, then sensible-editor or editor where the PATH
// has them (named by their full path, quoted), then vi. An editor that fails at once keeps what it
// said on the screen with the companion's one pause; one that ends well goes straight back.
TEST(Tools, TheEditorIsChosenAsOnDebianAndOneThatFailsIsSeen) {
    Harness h;
    Tools tools(h);
    // Three directories for PATH: one with both programs, one with only editor, and one with near
    // misses. The blank in the first makes the quoting of a found path matter.
    const std::string both = h.dir + "/both dir", onlyEditor = h.dir + "/only", none = h.dir + "/none";
    for (const std::string& d : {both, onlyEditor, none}) std::filesystem::create_directory(d);
    // Writes an executable shell script. The file is closed before it gets its mode, so its text
    // is complete and no writer holds it open when it is started.
    auto program = [&](const std::string& path, const std::string& body) {
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body;
        out.close();
        ::chmod(path.c_str(), 0755);
    };
    program(both + "/sensible-editor", "exit 0\n");
    program(both + "/editor", "exit 0\n");
    program(onlyEditor + "/editor", "exit 0\n");
    // Two decoys that the search must pass over: a name that only begins like the wanted one, and
    // the right name without execute permission.
    program(none + "/sensible-editor.txt", "exit 0\n");
    std::ofstream(none + "/editor") << "not executable\n";
    program(h.Path("fails"), "echo cannot edit; exit 1\n");
    TargetFixture::Demo().WriteTo(h.Path("QK98.COM"));
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string command;
        bool pause;
    };
    // Relative, empty and "." entries of PATH are skipped, even where the relative one leads to a
    // directory that has the program. The last two cases fail in different ways, a command that is
    // not found and one that returns 1, and both must pause.
    const Case cases[] = {
        {"VISUAL first",
         {{"VISUAL", "my-editor -v"}, {"EDITOR", "my-editor -e"}, {"PATH", both}},
         "my-editor -v",
         false},
        {"then EDITOR", {{"VISUAL", ""}, {"EDITOR", "my-editor -e"}, {"PATH", both}}, "my-editor -e", false},
        {"then sensible-editor", {{"PATH", "relative:" + none + ":" + both}}, "'" + both + "/sensible-editor'", false},
        {"then editor", {{"PATH", none + ":" + onlyEditor}}, "'" + onlyEditor + "/editor'", false},
        {"never from a relative entry",
         {{"PATH", std::filesystem::relative(both).string() + ":" + onlyEditor}},
         "'" + onlyEditor + "/editor'",
         false},
        {"then vi", {{"PATH", none + "::."}}, "vi", false},
        {"not found", {{"EDITOR", "no-such-editor"}}, "no-such-editor", true},
        {"a failure status", {{"EDITOR", h.Path("fails")}}, h.Path("fails"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The interpreter's log is appended to, so the previous case's lines must go before this
        // one is compared.
        std::filesystem::remove(h.Path("interpreter.log"));
        std::map<std::string, std::string> env = c.env;
        env["COMSPEC"] = h.Path("sh-stub");
        const RunResult r = h.Run({.args = {"QK98.COM"}, .keys = {"e"}, .env = env});
        ASSERT_FALSE(r.ended);
        EXPECT_EQ(tools.Log("interpreter.log"), "-c\n" + c.command + " '" + h.dir + "/QK.CFG'\n");
        // How far down the pause message stands depends on what the child printed, so the first
        // four rows are searched for it.
        bool paused = false;
        for (int row = 1; row <= 4; ++row)
            paused = paused || h.machine.Text().RowText(row, 1, 40).find(text::HitAnyKey) != std::string::npos;
        EXPECT_EQ(paused, c.pause);
        EXPECT_EQ(h.machine.Text().RowText(1, 4, 5) == "\x86\xB1", !c.pause);  // the screen back at once
    }
}

// The companion either deletes the target or puts a 100-byte file in its place. The reload must
// then take over nothing: row 4 keeps the unsaved 8 and row 6 its 6, with no mix of old values and
// partly read ones.
TEST(Tools, ATargetThatCannotBeReadBackWholeLeavesTheValuesAsTheyWere) {
    for (const char* damage : {"rm QK98.COM", "head -c 100 QK98.COM > t && mv t QK98.COM"}) {
        DemoHarness h;
        Tools tools(h);
        tools.Script("vovazu2", std::string(damage) + "\n");
        RunResult r = h.Run(
            {.args = {"QK98.COM"}, .keys = {key::Right, "c", key::Enter}, .env = {{"COMSPEC", h.Path("sh-stub")}}});
        ASSERT_FALSE(r.ended) << damage;
        EXPECT_EQ(h.machine.Text().RowText(4, 24, 26), "  8") << damage;
        EXPECT_EQ(h.machine.Text().RowText(6, 24, 26), "  6") << damage;
    }
}

// The failed save must restore what was on disk just before it, the companion's 1000 bytes, and
// not the longer file the program read at its start.
TEST(Tools, AFailedSaveAfterTheCompanionPutsBackWhatTheCompanionLeft) {
    DemoHarness h;
    Tools tools(h);
    tools.Script("vovazu2", "head -c 1000 QK98.COM > t && cat t > QK98.COM\n");  // shorter, same file
    // Under a 2 KB file-size limit: the save lengthens the file to 2048 bytes and stops.
    const int status = StatusUnderFileSizeLimit(2048, [&] {
        // In order: run the companion, end its pause, change a value so there is something to
        // save, leave, and agree to the save that then fails.
        const RunResult r = h.Run({.args = {"QK98.COM"},
                                   .keys = {"c", key::Enter, key::Right, key::Esc, "y"},
                                   .env = {{"COMSPEC", h.Path("sh-stub")}}});
        // A run that has not ended returns 1, which cannot be mistaken for the expected 39.
        return r.ended ? r.exitCode : 1;
    });
    EXPECT_EQ(status, 39);
    const std::vector<uint8_t> demo = TargetFixture::Demo().bytes;
    EXPECT_EQ(h.ReadFile("QK98.COM"), std::vector<uint8_t>(demo.begin(), demo.begin() + 1000));
}

// [F] never puts the export over the target, however its name is typed; after the refusal the
// save still writes a whole target.
TEST(Export, TheTargetItselfIsRefusedUnderAnyOfItsNames) {
    const std::string refusal = std::string(11, ' ') + "File\x96\xBC \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7  " +
                                text::HitAnyKey + std::string(12, ' ');
    // What a save of the untouched target writes when no export was tried. It is the measure for
    // the saves after each refusal below.
    std::vector<uint8_t> saved;
    {
        const HeadlessRun plain(TargetFixture::Demo(), {key::Esc, "y"});
        saved = plain.h.ReadFile("QK98.COM");
    }
    // A comparison of path strings would catch only some of these. The hard link H.COM is a second
    // name with a path of its own for the same file, so the file's identity has to decide. All fit
    // into the 12 bytes the prompt takes.
    for (const char* typed : {"QK98.COM", "./QK98.COM", ".\\QK98.COM", "LINK.COM", "H.COM", "S/../H.COM"}) {
        SCOPED_TRACE(typed);
        const auto prepare = [](Harness& h, Scenario&) {
            std::filesystem::create_directory(h.Path("S"));
            std::filesystem::create_symlink("QK98.COM", h.Path("LINK.COM"));
            std::filesystem::create_hard_link(h.Path("QK98.COM"), h.Path("H.COM"));
        };
        // The first run stops at the refusal, to read the message and to see that the target was
        // not touched by the attempt itself.
        const HeadlessRun asked(TargetFixture::Demo(), {"f", typed, key::Enter}, {.prepare = prepare});
        ASSERT_FALSE(asked.result.ended);
        EXPECT_EQ(asked.m().Text().RowText(17, 9, 74).substr(0, refusal.size()), refusal);
        EXPECT_EQ(asked.h.ReadFile("QK98.COM"), asked.before);
        // "y" ends the wait and answers nothing; then the save.
        const HeadlessRun run(TargetFixture::Demo(), {"f", typed, key::Enter, "y", key::Esc, "y"},
                              {.prepare = prepare});
        ASSERT_TRUE(run.result.ended);
        EXPECT_EQ(run.result.exitCode, 0);
        // The refused export must leave nothing behind that disturbs the save: the result equals
        // the plain save, and no file under the default name was made instead.
        EXPECT_EQ(run.h.ReadFile("QK98.COM"), saved);
        EXPECT_FALSE(std::filesystem::exists(run.h.Path("QK.CFG")));
    }
}

// The write of 1 to port 6Ah is counted over the whole run: once when the program starts, and once
// more after the editor has returned.
TEST(Tools, ThePreviewIsStartedAgainAfterAChild) {
    DemoHarness h;  // analog Back
    Tools tools(h);
    h.Run({.args = {"QK98.COM"}, .keys = {"e"}, .env = {{"COMSPEC", h.Path("sh-stub")}}});
    int starts = 0;
    for (const Traffic& t : h.machine.TrafficSent())
        if (t.kind == Traffic::Kind::Port && t.a == 0x6A && t.b == 1) ++starts;
    EXPECT_EQ(starts, 2);
}

}  // namespace
}  // namespace hueza::test
