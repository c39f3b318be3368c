// The modes without the screen, run as a script runs them: what each writes, where, and its status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "Fixture.h"
#include "Harness.h"
#include "HeadlessRun.h"
#include "PlainRun.h"
#include "RefusedConfigs.h"
#include "Texts.h"
#include "frontdoor/Batch.h"
#include "platform/files/HostFiles.h"
#include "platform/posix/HostImages.h"

namespace hueza::test {
namespace {

// Runs --print, --export, --apply and --diff without a screen and checks the exit status, both
// output streams and what is left on the disk. A test fills a fresh directory from target
// fixtures, runs a mode through RunPlain, then reads the files back. Where the disk has to fail,
// or change in the middle of a run, RunBatch is called in this process on file services made for
// it. The configs given to --apply mostly come from an --export run, some edited afterwards. A
// modification time set to OldStamp before a run shows whether a file was rewritten, even with the
// same bytes.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A mode in this process, on DOS services that fail as the test asks.
Ran RunWithFaults(const std::vector<std::string>& args, const std::string& dir, const DosFaults& faults,
                  const std::string& in = "") {
    // Declared before dos, which is built on it, so that it is destroyed after it. Faults not
    // named in the braces of a call keep their defaults.
    FaultyFiles files(HostFiles::Shared(), faults);
    HostDos dos(dir, files);
    // Stands in for standard input: an operand of "-" makes the mode read its config from here.
    std::istringstream input(in);
    std::ostringstream out, err;
    HostImages images;
    // out and err are read only after RunBatch has returned, so the result holds all that it wrote
    // to them.
    const int code = RunBatch(ParseCommandLine(args), dos, {input, out, err}, images);
    return {code, out.str(), err.str()};
}

// A second target unlike the demo: other colours, switches and texts, and more after the image.
TargetFixture Other() {
    // Positions count from 1. The values reappear as the old side of the dry run in the carry-over
    // test: 3394 gives "Frame: 2", 3395 "Title/Time: 1", 421 "Display Mode: 5", 649 the path 1A
    // and 3145 the editor. Change one here and that test's expected lines change too.
    return TargetFixture(5000)
        .Set(3394, 128 + 2)
        .Set(3395, 1)
        .Set(3396, 128)
        .Set(3387, 0)
        .Set(421, 5)
        .Set(422, 40)
        .Set(426, 0x80)
        .Set(3413, 1)
        .Text(649, "Z:\\")
        .Text(3145, "MIFES");
}

// Pins the layout as well as the values: the number ends in column 20, and its meaning follows
// after two spaces.
TEST(Batch, PrintShowsEveryItemAsTheScreenLabelsIt) {
    DemoHarness h;
    ::chmod(h.Path("QK98.COM").c_str(), 0444);  // only read
    const Ran plain = RunPlain({"--print", "QK98.COM"}, h.dir);
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.err, "");
    std::vector<std::string> lines;
    // Only text closed by a newline becomes a line, so a last line without one would be missing
    // and the count below would be 34.
    for (size_t at = 0, end; (end = plain.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(plain.out.substr(at, end - at));
    // An assertion and not an expectation, because the lines are indexed up to 34 below and a
    // shorter list would be read past its end.
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], "Frame              7  white");
    EXPECT_EQ(lines[1], "Title/Time        13  cyan, reverse");
    // The padding counts screen columns, not bytes. The four half-width characters take 12 bytes
    // but 4 columns: 10 for "Directory(", 4, 1 for the bracket, 4 spaces, and the 3 stands in
    // column 20 as the numbers above do.
    EXPECT_EQ(lines[11], "Directory(\xEF\xBD\xB6\xEF\xBE\x9A\xEF\xBE\x9D\xEF\xBE\x84)    3  magenta");  // ｶﾚﾝﾄ
    EXPECT_EQ(lines[16], "Input             46  yellow, reverse, underline");
    EXPECT_EQ(lines[18], "Back               2  analog background");
    EXPECT_EQ(lines[19], "A_RGB(Green)       4");  // a level is its own number
    EXPECT_EQ(lines[29], "Display Mode       2  2 columns");
    EXPECT_EQ(lines[30], "Serach Mode        1  case ignored");  // the screen's own spelling
    EXPECT_EQ(lines[34], "TextLine           0  the usual 25 rows");
}

// The keys a script relies on are QK.CFG's keywords, one for each item in the screen's order, each
// the keyword of the export's line that holds the item.
TEST(Batch, PrintJsonKeysEachItemByItsQkCfgKeyword) {
    DemoHarness h;
    const Ran json = RunPlain({"--json", "--print", "QK98.COM"}, h.dir);
    EXPECT_EQ(json.code, 0);
    // Checks both ends of the object in full, so the braces, the two-space indent and the missing
    // comma after the last item are part of what a script may rely on.
    EXPECT_TRUE(json.out.starts_with("{\n  \"wind\": 7,\n  \"title\": 13,\n  \"info1\": 6,\n")) << json.out;
    EXPECT_NE(json.out.find("\n  \"dir2\": 3,\n"), std::string::npos);  // Directory(ｶﾚﾝﾄ)
    EXPECT_NE(json.out.find("\n  \"search\": 1,\n"), std::string::npos);
    EXPECT_TRUE(json.out.ends_with(",\n  \"TxtLine\": 0\n}\n")) << json.out;
    std::vector<std::string> keys;
    // The pattern is four characters long: newline, two spaces and a quote. For "wind" it is found
    // at 1, the name starts at 5 and the closing quote is at 9, so 9 - 1 - 4 = 4 characters are
    // taken. Searching on from at + 1 finds the next key.
    for (size_t at = json.out.find("\n  \""); at != std::string::npos; at = json.out.find("\n  \"", at + 1))
        keys.push_back(json.out.substr(at + 4, json.out.find('"', at + 4) - at - 4));
    ASSERT_EQ(keys.size(), 35u);
    // A set drops duplicates, so 35 entries here mean that no keyword was printed twice.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 35u);
    // The line break put in front lets the export's first line be found in the same way as the
    // others, by the break before its keyword.
    const std::string config = "\r\n" + RunPlain({"--export", "QK98.COM", "-"}, h.dir).out;
    for (const std::string& key : keys) {
        // The export separates keyword and value in three ways: a tab, a space or nothing before
        // the equals sign. Asking for the separator directly after the key keeps a key from
        // matching a longer keyword that starts with it.
        const bool line = config.find("\r\n" + key + "\t=") != std::string::npos ||
                          config.find("\r\n" + key + " =") != std::string::npos ||
                          config.find("\r\n" + key + "=") != std::string::npos;
        EXPECT_TRUE(line) << key;
    }
}

// The three targets are one cut short, one that isn't there and the directory itself. None of them
// may leave partial output behind.
TEST(Batch, PrintRefusesAFileInOneLine) {
    DemoHarness h;
    TargetFixture(3499).WriteTo(h.Path("SHORT.COM"));
    for (const char* refused : {"SHORT.COM", "NONE.COM", "."}) {
        const Ran ran = RunPlain({"--print", refused}, h.dir);
        EXPECT_EQ(ran.code, 1) << refused;
        EXPECT_EQ(ran.out, "") << refused;
        // Only the start is compared, with the name as it was typed; the reason after it differs
        // from case to case. The count of newlines below then holds the message to one line.
        EXPECT_TRUE(ran.err.starts_with(std::string("hueza: ") + refused + ": ")) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    }
}

TEST(Batch, ExportWritesWhatFWritesToStandardOutputBesideTheTargetOrToOut) {
    // The pattern target holds bytes beyond their items' ranges, which the export packs first.
    for (const TargetFixture& target : {TargetFixture::Demo(), TargetFixture()}) {
        // The keys drive the editor itself: F, then Enter at the name prompt for the default name.
        // The QK.CFG it leaves is the reference for the three exports below.
        HeadlessRun f(target, {"f", key::Enter});
        const std::string written = Text(f.h.ReadFile("QK.CFG"));
        // The editor's file has to go first, because an export without --force refuses a name that
        // exists.
        std::filesystem::remove(f.h.Path("QK.CFG"));
        std::filesystem::create_directory(f.h.Path("SUB"));

        const Ran out = RunPlain({"--export", "QK98.COM", "-"}, f.h.dir);
        EXPECT_EQ(out.code, 0);
        EXPECT_EQ(out.out, written);
        // With no OUT the export goes beside the target. The path leads through SUB and back out,
        // so the file must appear in the test's directory, not in SUB; SUB has to exist for the
        // path to resolve.
        EXPECT_EQ(RunPlain({"--export", "SUB/../QK98.COM"}, f.h.dir).code, 0);
        EXPECT_EQ(Text(f.h.ReadFile("QK.CFG")), written);
        EXPECT_EQ(RunPlain({"--export", "QK98.COM", "SUB/MINE.CFG"}, f.h.dir).code, 0);
        EXPECT_EQ(Text(f.h.ReadFile("SUB/MINE.CFG")), written);
        // An export only reads its target: bytes and date must both be as before, after all three
        // exports and the editor's own.
        EXPECT_EQ(f.h.ReadFile("QK98.COM"), f.before);
        EXPECT_EQ(f.h.ModifiedNs("QK98.COM"), OldStamp);
    }
}

TEST(Batch, ExportReplacesAnExistingFileOnlyWithForceAndNeverAFileItRefuses) {
    const std::vector<uint8_t> old = {'o', 'l', 'd', '\r', '\n'};
    // setUp prepares QK.CFG before the run and check looks at it afterwards, because for some
    // cases the thing to look at is a link or a directory and not the file's bytes.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::function<void(Harness&)> setUp;
        int code;
        std::function<void(Harness&)> check;
    };
    const auto isOld = [&](Harness& h) { EXPECT_EQ(h.ReadFile("QK.CFG"), old); };
    const auto oldFile = [&](Harness& h) { h.WriteFile("QK.CFG", old); };
    const Case cases[] = {
        {"an existing file without --force", {}, oldFile, 1, isOld},
        {"an existing file with --force",
         {"--force"},
         oldFile,
         0,
         [](Harness& h) {
             // The expected bytes come from exporting the same target to standard output, so the
             // case needs no copy of the config here.
             EXPECT_EQ(Text(h.ReadFile("QK.CFG")), RunPlain({"--export", "QK98.COM", "-"}, h.dir).out);
         }},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The refused kinds all run with --force, which shows that the option overrides only the
    // question of an existing file and not these refusals.
    for (const RefusedConfig& refused : RefusedConfigs())
        all.push_back({refused.name, {"--force"}, refused.setUp, 1, refused.check});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        DemoHarness h;
        c.setUp(h);
        std::vector<std::string> args = {"--export", "QK98.COM", "QK.CFG"};
        // The options go after the operands here, while other tests put them in front; both orders
        // have to be accepted.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Ran ran = RunPlain(args, h.dir);
        EXPECT_EQ(ran.code, c.code);
        EXPECT_EQ(ran.out, "");
        // Compares two truth values: a failure must start with this prefix and a success must not.
        EXPECT_EQ(ran.err.starts_with("hueza: QK.CFG: "), c.code != 0) << ran.err;
        c.check(h);
    }
}

// Five bytes that can't be taken for an export, so a config that was replaced, even in part, shows
// at once.
const std::vector<uint8_t> OldConfig = {'o', 'l', 'd', '\r', '\n'};

TEST(Batch, ExportWithForceNeverGoesOverTheTargetItself) {
    DemoHarness h;
    // The second operand is spelt differently from the first on purpose: comparing the two strings
    // would not find that they name one file.
    const Ran ran = RunPlain({"--export", "--force", "QK98.COM", "./QK98.COM"}, h.dir);
    // Status 2, where a refused existing file gives 1, although --force was given.
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err, "hueza: ./QK98.COM: is the target itself; nothing was written\n");
    EXPECT_EQ(h.ReadFile("QK98.COM"), TargetFixture::Demo().bytes);
}

TEST(Batch, ExportThatFailsToWriteLeavesTheOldConfigAsItWas) {
    // A write or close that fails, or a disk that drops the write.
    for (const DosFaults& faults :
         {DosFaults{.writeErrno = EIO}, DosFaults{.closeErrno = EIO}, DosFaults{.dropWrites = true}}) {
        DemoHarness h;
        h.WriteFile("QK.CFG", OldConfig);
        // The old date shows that the config was not touched at all; writing its old bytes back
        // would pass the comparison of contents but give it a new date.
        h.SetModifiedNs("QK.CFG", OldStamp);
        const Ran ran = RunWithFaults({"--export", "--force", "QK98.COM", "QK.CFG"}, h.dir, faults);
        EXPECT_EQ(ran.code, 1);
        EXPECT_EQ(h.ReadFile("QK.CFG"), OldConfig);
        EXPECT_EQ(h.ModifiedNs("QK.CFG"), OldStamp);
        // The two entries are QK98.COM and QK.CFG. A temporary file left over from the failed
        // write would make three.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.dir), {}), 2);  // no temporary file left
    }
}

// The system's own reason, whichever step of the write it stopped.
TEST(Batch, AnExportThatCannotBeWrittenSaysWhy) {
    // existing chooses whether an old X.CFG is there before the run, which decides how the message
    // ends: "nothing was written" or "an existing file is left as it was".
    struct Case {
        const char* what;
        DosFaults faults;
        bool existing;
        std::string err;
    };
    // A writeLimit of 100 is well below the size of the export, so the write fails after it has
    // begun and not when the file is opened.
    const Case cases[] = {
        {"a read-only file system",
         {.writeErrno = EROFS},
         false,
         "hueza: X.CFG: cannot be written: Read-only file system; nothing was written\n"},
        {"a full disk",
         {.writeLimit = 100},
         false,
         "hueza: X.CFG: cannot be written: No space left on device; nothing was written\n"},
        {"a full disk, over an old file",
         {.writeLimit = 100},
         true,
         "hueza: X.CFG: cannot be written: No space left on device; an existing file is left as it was\n"},
        {"a close that fails",
         {.closeErrno = EIO},
         false,
         "hueza: X.CFG: cannot be written: Input/output error; nothing was written\n"},
        // No reason from the system: the read-back found the bytes missing.
        {"a disk that drops the write",
         {.dropWrites = true},
         false,
         "hueza: X.CFG: the write failed; nothing is left of it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoHarness h;
        if (c.existing) h.WriteFile("X.CFG", OldConfig);
        // --force is given in each case, also where there is nothing to replace, so one command
        // line serves both values of existing.
        const Ran ran = RunWithFaults({"--export", "--force", "QK98.COM", "X.CFG"}, h.dir, c.faults);
        EXPECT_EQ(ran.code, 1);
        EXPECT_EQ(ran.err, c.err);
    }
    // As a user who may not write in the directory; root's open would not be stopped.
    DemoHarness h;
    ::chmod(h.dir.c_str(), 0755);
    // Mode 0755 on the directory lets another user reach and read the target but not create a file
    // beside it, so the failure comes from writing the export and not from reading QK98.COM.
    const Ran denied = RunPlain({"--export", "QK98.COM", "X.CFG"}, h.dir, {.asNobody = true});
    EXPECT_EQ(denied.code, 1);
    EXPECT_EQ(denied.err, "hueza: X.CFG: cannot be written: Permission denied; nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(h.Path("X.CFG")));
}

// The space asked for is more than the export's own length: 3428 bytes must be free for an export
// of 889. One byte less is refused and exactly 3428 is enough.
TEST(Batch, ExportChecksTheFreeSpaceAtItsEdge) {
    DemoHarness h;
    const Ran full = RunWithFaults({"--export", "QK98.COM", "QK.CFG"}, h.dir, {.freeBytes = 3427});
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "hueza: QK.CFG: not enough free space (the export needs 3428 bytes); nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(h.Path("QK.CFG")));
    // The refused run left no QK.CFG behind, so this one needs no --force.
    EXPECT_EQ(RunWithFaults({"--export", "QK98.COM", "QK.CFG"}, h.dir, {.freeBytes = 3428}).code, 0);
    EXPECT_TRUE(std::filesystem::exists(h.Path("QK.CFG")));
}

TEST(Batch, ExportStoppedByTheFileSizeLimitLeavesNoNewFileAndTheOldOneAsItWas) {
    // The export is 889 bytes.
    DemoHarness h;
    // With a limit of 512 bytes the write of 889 stops part of the way, and the part already
    // written must not remain under the name QK.CFG.
    const Ran fresh = RunPlain({"--export", "QK98.COM"}, h.dir, {.fileLimit = 512});
    EXPECT_EQ(fresh.code, 1);
    EXPECT_FALSE(std::filesystem::exists(h.Path("QK.CFG")));
    h.WriteFile("QK.CFG", OldConfig);
    const Ran replaced = RunPlain({"--export", "--force", "QK98.COM"}, h.dir, {.fileLimit = 512});
    EXPECT_EQ(replaced.code, 1);
    // No OUT was given, so the message names the full path the export worked out. Where OUT is
    // given, the other tests expect it as it was typed.
    EXPECT_EQ(replaced.err, "hueza: " + h.Path("QK.CFG") +
                                ": cannot be written: File too large; an existing file is left as it was\n");
    EXPECT_EQ(h.ReadFile("QK.CFG"), OldConfig);
}

// The round trip: the config taken from a.COM is read from standard input and laid over b.COM. The
// dry run comes first, while b.COM still has its own settings to list.
TEST(Batch, AnExportAppliedToAnotherTargetCarriesItOverAndKeepsItsDate) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    Other().WriteTo(h.Path("b.COM"));
    h.SetModifiedNs("b.COM", OldStamp);
    const std::vector<uint8_t> before = h.ReadFile("b.COM");
    const Ran a = RunPlain({"--export", "a.COM", "-"}, h.dir);
    ASSERT_EQ(a.code, 0);

    const Ran dry = RunPlain({"--apply", "--dry-run", "-", "b.COM"}, h.dir, {.in = a.out});
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(dry.err, "");
    // A line reads label, old value, arrow, new value; the three escaped bytes are the arrow in
    // UTF-8.
    EXPECT_TRUE(dry.out.starts_with("Frame: 2 \xE2\x86\x92 7\nTitle/Time: 1 \xE2\x86\x92 13\n")) << dry.out;
    EXPECT_NE(dry.out.find("\nDisplay Mode: 5 \xE2\x86\x92 2\n"), std::string::npos);
    // Texts are shown in quotes with the backslash doubled, and the C++ literal doubles it again:
    // the four backslashes here are two in the output and one in the target.
    EXPECT_NE(dry.out.find("\n1A: \"Z:\\\\\" \xE2\x86\x92 \"A:\\\\\"\n"), std::string::npos);
    EXPECT_NE(dry.out.find("\neditor: \"MIFES\" \xE2\x86\x92 \"VZ\"\n"), std::string::npos);
    EXPECT_EQ(h.ReadFile("b.COM"), before);
    EXPECT_EQ(h.ModifiedNs("b.COM"), OldStamp);

    const Ran apply = RunPlain({"--apply", "-", "b.COM"}, h.dir, {.in = a.out});
    EXPECT_EQ(apply.code, 0);
    EXPECT_EQ(apply.out + apply.err, "");
    EXPECT_EQ(RunPlain({"--export", "b.COM", "-"}, h.dir).out, a.out);
    EXPECT_EQ(h.ModifiedNs("b.COM"), OldStamp);
    const std::vector<uint8_t> after = h.ReadFile("b.COM");
    // Must hold before the comparison below, which walks both files by the length of after and
    // would run past the end of a shorter before.
    ASSERT_EQ(after.size(), before.size());
    // Other() has bytes after the image. The save may change only the image, so from ImageSize on
    // the file must be the same.
    EXPECT_TRUE(std::equal(after.begin() + ImageSize, after.end(), before.begin() + ImageSize));
    EXPECT_EQ(RunPlain({"--diff", "a.COM", "b.COM"}, h.dir).code, 0);  // every item carried over

    // Applying again changes nothing more; a dry run then has nothing to say.
    EXPECT_EQ(RunPlain({"--apply", "--dry-run", "-", "b.COM"}, h.dir, {.in = a.out}).out, "");
}

// Puts three things into one config: a value out of range, a missing line and a comment. They must
// all be reported in one run, not just the first.
TEST(Batch, ABrokenConfigSaysWhyOnWhichLineAndChangesNothing) {
    Harness h;
    Other().WriteTo(h.Path("b.COM"));
    h.SetModifiedNs("b.COM", OldStamp);
    const std::vector<uint8_t> before = h.ReadFile("b.COM");
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    std::string config = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
    // "mode", the tab, the equals sign, the space and the digit make 8 characters. Were the line
    // not there, find would return npos and replace would throw, so a changed export format can't
    // slip through unnoticed.
    config.replace(config.find("mode\t= 2"), 8, "mode\t= 9");
    config.replace(config.find("\r\nRed\t= 2\r\n"), 11, "\r\n");
    config += ";mine\r\n";
    h.WriteFile("BAD.CFG", Bytes(config));
    // A dry run must refuse the same config with the same words and status as a real one.
    for (const bool dry : {false, true}) {
        std::vector<std::string> args = {"--apply", "BAD.CFG", "b.COM"};
        if (dry) args.insert(args.begin() + 1, "--dry-run");
        const Ran ran = RunPlain(args, h.dir);
        EXPECT_EQ(ran.code, 1);
        EXPECT_EQ(ran.out, "");
        // Findings with a line number come first, in the order of the lines. The missing keyword
        // has no line to name and follows them, and what became of the target comes last.
        EXPECT_EQ(ran.err,
                  "hueza: BAD.CFG:99: \"mode\": 9 is out of range (1 to 5)\n"
                  "hueza: BAD.CFG:103: note: a comment, passed over\n"
                  "hueza: BAD.CFG: no \"Red\" line\n"
                  "hueza: b.COM: left as it was\n");
        EXPECT_EQ(h.ReadFile("b.COM"), before);
        EXPECT_EQ(h.ModifiedNs("b.COM"), OldStamp);
    }
    const Ran missing = RunPlain({"--apply", "NONE.CFG", "b.COM"}, h.dir);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "hueza: NONE.CFG: cannot be read: No such file or directory\n");
}

TEST(Batch, ApplySavesAsTheEditorDoesThroughItsFailures) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    const std::string config = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
    // A write stopped by the file-size limit inside the image: the old bytes go back, the stamp stays.
    Other().WriteTo(h.Path("b.COM"));
    h.SetModifiedNs("b.COM", OldStamp);
    const std::vector<uint8_t> before = h.ReadFile("b.COM");
    // The limit lies below the length of b.COM, so the save is cut off part of the way. The exit
    // status is the DOS error that the message names.
    const Ran full = RunPlain({"--apply", "-", "b.COM"}, h.dir, {.in = config, .fileLimit = 1024});
    EXPECT_EQ(full.code, 39);
    EXPECT_EQ(full.err, "hueza: b.COM: the save failed (DOS error 39); its old bytes were put back\n");
    EXPECT_EQ(h.ReadFile("b.COM"), before);
    EXPECT_EQ(h.ModifiedNs("b.COM"), OldStamp);
    // A disk that takes the save and keeps nothing: the save's read-back finds it.
    const Ran dropped = RunWithFaults({"--apply", "-", "b.COM"}, h.dir, {.dropWrites = true}, config);
    EXPECT_EQ(dropped.code, 29);
    EXPECT_EQ(dropped.err, "hueza: b.COM: the save failed (DOS error 29); its old bytes were put back\n");
    EXPECT_EQ(h.ReadFile("b.COM"), before);
    // The old date must be there again although the save had begun to write.
    EXPECT_EQ(h.ModifiedNs("b.COM"), OldStamp);
    // A target that may not be written.
    ::chmod(h.Path("b.COM").c_str(), 0444);
    // Only the status, the bytes and the refusal itself matter here; the wording for a read-only
    // target is checked in the test that runs as another user.
    const Ran readOnly = RunPlain({"--apply", "-", "b.COM"}, h.dir, {.in = config});
    EXPECT_EQ(readOnly.code, 1);
    EXPECT_EQ(h.ReadFile("b.COM"), before);
}

// While another HUEZA saves the target (it holds the lock), a second save writes nothing and says so.
TEST(Batch, ApplyWhileTheTargetIsBeingSavedSaysInUse) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    const std::string config = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
    Other().WriteTo(h.Path("b.COM"));
    const std::vector<uint8_t> before = h.ReadFile("b.COM");
    // The lock belongs to this open of the file, so it stands against the other process. It is
    // released only after RunPlain has returned: a save that waited for the lock instead of
    // reporting it would never end.
    const int held = ::open(h.Path("b.COM").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Ran second = RunPlain({"--apply", "-", "b.COM"}, h.dir, {.in = config});
    ::close(held);
    // 32 is a status of its own, so a script can tell a target in use from one that can't be
    // saved.
    EXPECT_EQ(second.code, 32);
    EXPECT_EQ(second.err, "hueza: b.COM: in use by another HUEZA saving it; nothing was written\n");
    EXPECT_EQ(h.ReadFile("b.COM"), before);
}

// The host's files, with something done to the disk just before the first open of a file to be
// written: what another program may do between --apply's read of the target and its save.
class ChangedBeforeTheSave final : public PassingFiles {
public:
    // The change is a function, so the test can put another file in the target's place while
    // --apply is in the middle of its work.
    explicit ChangedBeforeTheSave(std::function<void()> change)
        : PassingFiles(HostFiles::Shared()), change_(std::move(change)) {}
    // Reacts to the first call whatever how says. The read of the target must therefore not come
    // through this method, or the change would be made before the read and --apply would notice
    // nothing.
    Opened OpenFile(std::string_view path, Open how) override {
        // std::exchange empties change_ before the function runs, so it runs once, and later opens
        // go straight to the host's files.
        if (change_) std::exchange(change_, nullptr)();
        return files_.OpenFile(path, how);
    }

private:
    std::function<void()> change_;
};

// What the line says of the target after a save that did not end well is what became of its bytes.
TEST(Batch, ApplySaysWhatBecameOfTheTargetWhenTheSaveDidNotEndWell) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    const std::string config = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
    // The bytes of a save that went well, taken from a twin of b.COM. The last part of the test
    // compares with them, so they are made before anything is disturbed.
    const std::vector<uint8_t> saved = [&] {
        Other().WriteTo(h.Path("c.COM"));
        EXPECT_EQ(RunPlain({"--apply", "-", "c.COM"}, h.dir, {.in = config}).code, 0);
        return h.ReadFile("c.COM");
    }();
    struct Case {
        const char* what;
        // Also the expected content at the end: --apply must leave the newcomer exactly as it was
        // put there.
        TargetFixture takesItsPlace;  // put over the target after the read
        int code;
        std::string err;
    };
    const std::string gone =
        "hueza: b.COM: is no longer the file that was read (its length or version changed); "
        "it is left alone\n";
    // The first replacement differs in length. The second keeps the length of Other() and changes
    // only the version text, so a check of the length alone would let it through.
    const Case cases[] = {
        {"another length", TargetFixture(4012), 1, gone},
        {"another version", Other().Raw(SignaturePosition, "QK98.COM 2.41 "), 1, gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the case before left its replacement under this
        // name.
        Other().WriteTo(h.Path("b.COM"));
        ChangedBeforeTheSave files([&] { c.takesItsPlace.WriteTo(h.Path("b.COM")); });
        HostDos dos(h.dir, files);
        std::istringstream input(config);
        std::ostringstream out, err;
        HostImages images;
        // Called in this process and not through RunPlain, because only here can the change be
        // placed between the read and the save.
        EXPECT_EQ(RunBatch(ParseCommandLine({"--apply", "-", "b.COM"}), dos, {input, out, err}, images), c.code);
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(h.ReadFile("b.COM"), c.takesItsPlace.bytes);
    }
    // A close that fails after the write and its read-back: nothing is put back after it, so the
    // new bytes stay, and the disk may not hold them all.
    Other().WriteTo(h.Path("b.COM"));
    const Ran notClosed = RunWithFaults({"--apply", "-", "b.COM"}, h.dir, {.closeErrno = EIO}, config);
    // The status is 29 as for the disk that dropped the write, but there the old bytes went back
    // and here the new ones stay. Only the message tells the two apart.
    EXPECT_EQ(notClosed.code, 29);
    EXPECT_EQ(notClosed.err,
              "hueza: b.COM: the new bytes were written and read back, but the close failed (DOS error 29); "
              "they were not put back, and the disk may not hold them all\n");
    EXPECT_EQ(h.ReadFile("b.COM"), saved);
}

TEST(Batch, DiffListsTheItemsThatDifferWithTheStatusOfDiff) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    // One change each to a colour, the display mode and a path. The expected list below is in the
    // order of the items, not of the positions, since 421 comes after 3397.
    TargetFixture::Demo().Set(3397, 2).Set(421, 3).Text(649, "C:\\").WriteTo(h.Path("b.COM"));
    const Ran same = RunPlain({"--diff", "a.COM", "a.COM"}, h.dir);
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out + same.err, "");
    const Ran differ = RunPlain({"--diff", "a.COM", "b.COM"}, h.dir);
    // The statuses follow diff: 0 for no difference, 1 for differences and 2 for trouble, so
    // trouble can't be mistaken for a difference.
    EXPECT_EQ(differ.code, 1);
    EXPECT_EQ(differ.out,
              "Information 1: 6 \xE2\x86\x92 2\n"
              "Display Mode: 2 \xE2\x86\x92 3\n"
              "1A: \"A:\\\\\" \xE2\x86\x92 \"C:\\\\\"\n");
    // One changed text of each kind, in --diff and in the dry run alike.
    struct Text {
        uint16_t position;
        const char* text;
        std::string line;
    };
    // Texts of a group lie 48 bytes apart: 1A is at 649, so 1C is at 649 + 2 * 48 = 745, and 2B is
    // one step after 1897.
    const Text texts[] = {
        {649 + 48 * 2, "C:\\BIN", "1C: \"A:\\\\BIN\" \xE2\x86\x92 \"C:\\\\BIN\"\n"},
        {1897 + 48, "X", "2B: \"*.TXT\" \xE2\x86\x92 \"X\"\n"},
        {3145, "EMACS", "editor: \"VZ\" \xE2\x86\x92 \"EMACS\"\n"},
        {429, "1", "ChildEnv: \"4096\" \xE2\x86\x92 \"1\"\n"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.line);
        TargetFixture::Demo().Text(t.position, t.text).WriteTo(h.Path("c.COM"));
        const Ran diff = RunPlain({"--diff", "a.COM", "c.COM"}, h.dir);
        EXPECT_EQ(diff.code, 1);
        EXPECT_EQ(diff.out, t.line);
        // Applying the config of c.COM to a.COM would turn a into c, so the dry run must print the
        // line that --diff a.COM c.COM prints, with old and new on the same sides.
        const Ran dry = RunPlain({"--apply", "--dry-run", "-", "a.COM"}, h.dir,
                                 {.in = RunPlain({"--export", "c.COM", "-"}, h.dir).out});
        EXPECT_EQ(dry.out, t.line);
    }
    const Ran trouble = RunPlain({"--diff", "a.COM", "NONE.COM"}, h.dir);
    EXPECT_EQ(trouble.code, 2);
    EXPECT_EQ(trouble.out, "");
    EXPECT_TRUE(trouble.err.starts_with("hueza: NONE.COM: no such file")) << trouble.err;
}

// A text from a file, a name or an argument reaches the terminal with its control bytes written out,
// never as they are; a name in UTF-8 stays readable.
TEST(Batch, ControlBytesInATextOrANameNeverReachTheTerminal) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    // The text also holds a quote, which must come out with a backslash, or it would look like the
    // end of the text shown.
    TargetFixture::Demo().Text(649, "\x1B]0;pwned\x07\"").WriteTo(h.Path("b.COM"));
    TargetFixture::Demo().Text(649, "A\x7F").WriteTo(h.Path("del.COM"));
    const std::string config = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
    h.WriteFile("SJIS.CFG", Bytes(config + "X\x81\r\n"));
    const std::string name = "\x1B]0;t\x07\xC2\x9B\x9B";  // ESC ] 0 ; ... BEL, a C1 CSI, a lone 9Bh
    // (both 9Bh are CSI to a terminal that takes C1 controls)
    const std::string shown = "\\x1B]0;t\\x07\\xC2\\x9B\\x9B";
    std::filesystem::create_directory(h.Path(name));
    struct Case {
        std::vector<std::string> args;
        std::string cwd;  // under the test's directory
        // out is compared whole but err only by its beginning, since some messages go on with a
        // directory that differs from run to run. An empty err here matches anything.
        std::string out, err;
    };
    const Case cases[] = {
        {{"--diff", "a.COM", "b.COM"}, "", "1A: \"A:\\\\\" \xE2\x86\x92 \"\\x1B]0;pwned\\x07\\\"\"\n", ""},
        {{"--diff", "a.COM", "del.COM"}, "", "1A: \"A:\\\\\" \xE2\x86\x92 \"A\\x7F\"\n", ""},
        // A lead byte with no trail is shown byte by byte and leaves the closing quote.
        {{"--apply", "SJIS.CFG", "a.COM"},
         "",
         "",
         "hueza: SJIS.CFG:104: not a setting (no \"=\"): \"X\\x81\"\nhueza: a.COM: left as it was\n"},
        {{"--print", name + "/QK98.COM"}, "", "", "hueza: " + shown + "/QK98.COM: no such file in "},
        {{"--print", "QK98.COM"}, name, "", "hueza: QK98.COM: no such file in "},
        {{"--apply", name, "a.COM"}, "", "", "hueza: " + shown + ": cannot be read: is a directory\n"},
        {{"--export", "a.COM", name + "/X/Y"},
         "",
         "",
         "hueza: " + shown + "/X: no such directory; nothing was written\n"},
        {{"--print", "\xE6\x96\x87\xE6\x9B\xB8.COM"}, "", "", "hueza: \xE6\x96\x87\xE6\x9B\xB8.COM: no such file in "},
        {{"--print", "-\x1B[31m"},
         "",
         "",
         "hueza: unknown option '-\\x1B[31m'; a file of that name is given as ./-\\x1B[31m or after -- (hueza --help "
         "shows the usage)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The case with a cwd runs inside the directory of the odd name, so the control bytes come
        // from the working directory and not from an argument.
        const Ran ran = RunPlain(c.args, c.cwd.empty() ? h.dir : h.Path(c.cwd));
        EXPECT_EQ(ran.out, c.out);
        EXPECT_TRUE(ran.err.starts_with(c.err)) << ran.err;
        // Searches the whole message, including the part after the compared beginning, where the
        // directory's name may stand.
        EXPECT_EQ(ran.err.find('\x1B'), std::string::npos) << ran.err;
        EXPECT_EQ(ran.err.find('\x07'), std::string::npos) << ran.err;
    }
}

// Standard output that takes nothing, or is closed: no mode reports success, and --diff says trouble.
TEST(Batch, NoModeSucceedsWhenStandardOutputWasNotWritten) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    // The two targets differ, so --diff would end with 1 if its output had been written; the 2
    // expected below can only come from the output's failure.
    TargetFixture::Demo().Set(421, 3).WriteTo(h.Path("b.COM"));
    h.WriteFile("A.CFG", Bytes(RunPlain({"--export", "a.COM", "-"}, h.dir).out));
    std::filesystem::create_directory(h.Path("full"));
    // Each command has something to print. A plain --apply isn't here because it is silent when it
    // succeeds.
    const std::vector<std::vector<std::string>> modes = {
        {"--print", "a.COM"},
        {"--print", "--json", "a.COM"},
        {"--apply", "--dry-run", "A.CFG", "b.COM"},
        {"--help"},
        {"--version"},
        {"--export", "a.COM", "-"},
        {"--diff", "a.COM", "b.COM"},
    };
    struct Output {
        const char* what;
        PlainInput input;
    };
    // The 16 bytes of the last case are fewer than the shortest list here: "Display Mode: 3", the
    // arrow and "2" take 22 bytes with the newline.
    const Output outputs[] = {
        {"/dev/full", {.outFile = "/dev/full"}},
        {"closed", {.closeOut = true}},
        {"a full disk", {.fileLimit = 16, .outFile = h.Path("full/x.out")}},
    };
    for (const Output& o : outputs) {
        for (const std::vector<std::string>& args : modes) {
            SCOPED_TRACE(std::string(o.what) + " " + ::testing::PrintToString(args));
            const Ran ran = RunPlain(args, h.dir, o.input);
            // The value 1 already means "they differ" for --diff, so its failure has to be 2; the
            // other modes use 1.
            EXPECT_EQ(ran.code, args[0] == "--diff" ? 2 : 1);
            EXPECT_TRUE(ran.err.starts_with("hueza: standard output: ")) << ran.err;
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        }
    }
}

// An operand that cannot be what its mode takes is named for what it is, in one line.
TEST(Batch, AnOperandThatCannotServeSaysWhatItIs) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        PlainInput input;
        std::function<void(Harness&)> setUp;
        std::string err;
    };
    const auto none = [](Harness&) {};
    // Exports a.COM, so the target has to be in the directory before setUp is called; the loop
    // below writes it first.
    const auto config = [](Harness& h) {
        h.WriteFile("A.CFG", Bytes(RunPlain({"--export", "a.COM", "-"}, h.dir).out));
    };
    const std::string big = std::string(65536 / 8, ';');
    const Case cases[] = {
        {"an empty FILE",
         {"--print", ""},
         {},
         none,
         "hueza: \"\": the name is empty (give the path of the file manager's program file)\n"},
        {"an empty OUT", {"--export", "a.COM", ""}, {}, none, "hueza: \"\": the name is empty; nothing was written\n"},
        {"an empty CFG", {"--apply", "", "a.COM"}, {}, none, "hueza: \"\": the name is empty\n"},
        {"--apply's operands the wrong way round",
         {"--apply", "a.COM", "A.CFG"},
         {},
         config,
         "hueza: a.COM is the program file and A.CFG is not: the operands are the wrong way round (--apply CFG "
         "FILE)\n"},
        {"--apply's operands the wrong way round, to a CFG not yet there",
         {"--apply", "a.COM", "NEW.CFG"},
         {},
         none,
         "hueza: a.COM is the program file and NEW.CFG is not: the operands are the wrong way round (--apply CFG "
         "FILE)\n"},
        {"--export's operands the wrong way round",
         {"--export", "A.CFG", "a.COM"},
         {},
         config,
         "hueza: a.COM is the program file and A.CFG is not: the operands are the wrong way round (--export FILE "
         "[OUT])\n"},
        {"a CFG in a missing directory", {"--apply", "NO/A.CFG", "a.COM"}, {}, none, "hueza: NO: no such directory\n"},
        {"a CFG under a file", {"--apply", "a.COM/A.CFG", "b.COM"}, {}, none, "hueza: a.COM: not a directory\n"},
        {"OUT in a missing directory",
         {"--export", "a.COM", "NO/SUB/X.CFG"},
         {},
         none,
         "hueza: NO: no such directory; nothing was written\n"},
        {"OUT in a missing directory below one that is there",
         {"--export", "a.COM", "D/NO/X.CFG"},
         {},
         [](Harness& h) { std::filesystem::create_directory(h.Path("D")); },
         "hueza: D/NO: no such directory; nothing was written\n"},
        {"a directory as OUT",
         {"--export", "a.COM", "D"},
         {},
         [](Harness& h) { std::filesystem::create_directory(h.Path("D")); },
         "hueza: D: is a directory; nothing was written\n"},
        {"a directory as OUT, with --force",
         {"--export", "--force", "a.COM", "D"},
         {},
         [](Harness& h) { std::filesystem::create_directory(h.Path("D")); },
         "hueza: D: is a directory; nothing was written\n"},
        {"all ten temporary names taken",
         {"--export", "a.COM", "X.CFG"},
         {},
         [](Harness& h) {
             // Takes all ten names, since one free digit would let the export go ahead.
             for (char c = '0'; c <= '9'; ++c) h.WriteFile(std::string("HUEZA$") + c + ".TMP", {});
         },
         "hueza: X.CFG: HUEZA$0.TMP to HUEZA$9.TMP are all taken in its directory; nothing was written\n"},
        {"standard input closed",
         {"--apply", "-", "a.COM"},
         {.closeIn = true},
         none,
         "hueza: standard input: is closed; a.COM is left as it was\n"},
        {"a FIFO as the target",
         {"--apply", "A.CFG", "F"},
         {},
         [&](Harness& h) {
             // A good config is put in place first, so that the FIFO is the only thing wrong. A
             // plain open of a FIFO for reading waits for a writer, so the refusal must not depend
             // on one.
             config(h);
             ::mkfifo(h.Path("F").c_str(), 0644);
         },
         "hueza: F: is not a plain file\n"},
        {"/dev/zero as the target",
         {"--apply", "A.CFG", "/dev/zero"},
         {},
         config,
         "hueza: /dev/zero: is not a plain file\n"},
        {"/dev/zero as CFG",
         {"--apply", "/dev/zero", "a.COM"},
         {},
         none,
         "hueza: /dev/zero: longer than 64 KB, which no QK.CFG is; a.COM is left as it was\n"},
        {"/dev/zero as standard input",
         {"--apply", "-", "a.COM"},
         {.inFile = "/dev/zero"},
         none,
         "hueza: standard input: longer than 64 KB, which no QK.CFG is; a.COM is left as it was\n"},
        {"comments past 64 KB",
         {"--apply", "BIG.CFG", "a.COM"},
         {},
         [&](Harness& h) {
             // The text grows by 9 bytes at a time and stops at 65538, two bytes past 64 KB. It
             // holds nothing but comments, so the length is the only reason to give.
             std::string text;
             while (text.size() <= 65536) text += ";comment\n";
             h.WriteFile("BIG.CFG", Bytes(text));
         },
         "hueza: BIG.CFG: longer than 64 KB, which no QK.CFG is; a.COM is left as it was\n"},
        {"a handful of notes and a count of the rest",
         {"--apply", "MANY.CFG", "a.COM"},
         {},
         [&](Harness& h) {
             std::string text = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
             for (int i = 0; i < 1000; ++i) text += ";c\r\n";
             h.WriteFile("MANY.CFG", Bytes(text + "X\r\n"));
         },
         "hueza: MANY.CFG:104: note: a comment, passed over\n"
         "hueza: MANY.CFG:105: note: a comment, passed over\n"
         "hueza: MANY.CFG:106: note: a comment, passed over\n"
         "hueza: MANY.CFG:107: note: a comment, passed over\n"
         "hueza: MANY.CFG:108: note: a comment, passed over\n"
         "hueza: MANY.CFG:1104: not a setting (no \"=\"): \"X\"\n"
         "hueza: MANY.CFG: note: 995 more notes\n"
         "hueza: a.COM: left as it was\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory of its own for each case, since the cases leave FIFOs, directories and
        // temporary names behind.
        Harness h;
        TargetFixture::Demo().WriteTo(h.Path("a.COM"));
        h.SetModifiedNs("a.COM", OldStamp);
        c.setUp(h);
        const Ran ran = RunPlain(c.args, h.dir, c.input);
        // The same checks serve all cases: status 1, nothing on standard output, and a.COM with
        // its old bytes and date, whichever operand it was.
        EXPECT_EQ(ran.code, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.err);
        EXPECT_EQ(h.ReadFile("a.COM"), TargetFixture::Demo().bytes);
        EXPECT_EQ(h.ModifiedNs("a.COM"), OldStamp);
    }
}

// A CFG that changes no setting leaves the file as it is; one that does shows in its dry run the
// bits every save writes on its own, and the save changes exactly what the dry run said.
TEST(Batch, ACfgThatChangesNothingWritesNothing) {
    Harness h;
    // Bit 3 of byte 426 belongs to no item, and bit 7 of the frame's byte is set by every save.
    const TargetFixture odd = TargetFixture::Demo().Set(426, 0x08 | 0x01).Set(3394, 7);
    odd.WriteTo(h.Path("a.COM"));
    h.SetModifiedNs("a.COM", OldStamp);
    // The export holds only the items, so neither the stray bit nor the missing one shows in it,
    // and applying it changes no setting.
    const std::string own = RunPlain({"--export", "a.COM", "-"}, h.dir).out;
    EXPECT_EQ(RunPlain({"--apply", "--dry-run", "-", "a.COM"}, h.dir, {.in = own}).out, "");
    const Ran same = RunPlain({"--apply", "-", "a.COM"}, h.dir, {.in = own});
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out + same.err, "");
    // Compared with the fixture including its odd bits: a save would have tidied them, so their
    // survival proves that nothing was written.
    EXPECT_EQ(h.ReadFile("a.COM"), odd.bytes);
    EXPECT_EQ(h.ModifiedNs("a.COM"), OldStamp);

    std::string changed = own;
    changed.replace(changed.find("mode\t= 2"), 8, "mode\t= 3");
    const Ran dry = RunPlain({"--apply", "--dry-run", "-", "a.COM"}, h.dir, {.in = changed});
    EXPECT_EQ(dry.code, 0);
    // Positions are printed counting from 1. Besides the setting itself, the dry run lists the two
    // bits that the save will change, because now there will be a save.
    EXPECT_EQ(dry.out,
              "Display Mode: 2 \xE2\x86\x92 3\n"
              "byte 3394, bit 7: 0 \xE2\x86\x92 1 (as every save writes it)\n"
              "byte 426, bit 3: 1 \xE2\x86\x92 0 (as every save writes it)\n");
    EXPECT_EQ(RunPlain({"--apply", "-", "a.COM"}, h.dir, {.in = changed}).code, 0);
    // Expected values are set by hand at position minus 1, as the vector counts from 0: 426 goes
    // from 9 to 1 without bit 3, and 3394 from 7 to 135 with bit 7.
    std::vector<uint8_t> expected = odd.bytes;
    expected[421 - 1] = 3;
    expected[426 - 1] = 0x01;
    expected[3394 - 1] = 128 + 7;
    EXPECT_EQ(h.ReadFile("a.COM"), expected);
}

// As a user whom the permissions stop: a dry run reads a read-only target, a save refuses it.
TEST(Batch, ADryRunReadsAReadOnlyTargetThatTheSaveRefuses) {
    Harness h;
    ::chmod(h.dir.c_str(), 0755);
    TargetFixture::Demo().WriteTo(h.Path("a.COM"));
    TargetFixture::Demo().Set(421, 3).WriteTo(h.Path("b.COM"));
    // Made before the modes are set to 0444, after which neither the config nor b.COM could be
    // written by an ordinary user.
    h.WriteFile("A.CFG", Bytes(RunPlain({"--export", "a.COM", "-"}, h.dir).out));
    ::chmod(h.Path("b.COM").c_str(), 0444);
    ::chmod(h.Path("A.CFG").c_str(), 0444);
    const std::vector<uint8_t> before = h.ReadFile("b.COM");
    // Run as another user because root is not held back by the mode bits. The empty error output
    // shows that a dry run doesn't even mention that the save would fail.
    const Ran dry = RunPlain({"--apply", "--dry-run", "A.CFG", "b.COM"}, h.dir, {.asNobody = true});
    EXPECT_EQ(dry.code, 0);
    EXPECT_EQ(dry.out, "Display Mode: 3 \xE2\x86\x92 2\n");
    EXPECT_EQ(dry.err, "");
    const Ran save = RunPlain({"--apply", "A.CFG", "b.COM"}, h.dir, {.asNobody = true});
    EXPECT_EQ(save.code, 1);
    // Both files are read-only, yet only the target is complained of: the config is just read.
    EXPECT_EQ(save.err, "hueza: b.COM: cannot be opened for reading and writing: Permission denied\n");
    EXPECT_EQ(h.ReadFile("b.COM"), before);
}

TEST(Batch, HelpShowsEachModeWithAnExample) {
    Harness h;
    const std::string help = RunPlain({"--help"}, h.dir).out;
    // Three places are told apart by their indent alone: seven spaces before hueza, two before the
    // mode and two before hueza. The space after the mode keeps a longer option from matching, and
    // the newline in front means that the help's very first line doesn't count.
    for (const std::string mode : {"--print", "--export", "--apply", "--diff"}) {
        EXPECT_NE(help.find("\n       hueza " + mode + " "), std::string::npos) << mode;  // the synopsis
        EXPECT_NE(help.find("\n  " + mode + " "), std::string::npos) << mode;             // what it does
        EXPECT_NE(help.find("\n  hueza " + mode + " "), std::string::npos) << mode;       // an example
    }
}

}  // namespace
}  // namespace hueza::test
