// The whole program from start-up to exit: arguments, the target check, saving, the exit routine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Fixture.h"
#include "Harness.h"
#include "HeadlessRun.h"
#include "Texts.h"
#include "Tools.h"
#include "settings/Settings.h"

namespace hueza::test {
namespace {

std::vector<std::string> UsageAfter(const std::string& message) {
    return {"", message, "\x07", "   ", "", text::Usage, "", text::FullPath};
}

// The five remapped keys and the console's own set are all back as they were at power-on.
void ExpectKeyboardRestored(const Machine& m) {
    const Machine fresh;
    EXPECT_EQ(m.Keys().EditingKeys(), fresh.Keys().EditingKeys());
    EXPECT_EQ(m.Keys().FunctionKeys(), fresh.Keys().FunctionKeys());
    EXPECT_TRUE(m.Text().CursorShown());
    EXPECT_TRUE(m.Keys().BreakCheck());
}

std::vector<uint8_t> RoundTripped(const TargetFixture& original) {
    SettingsImage image = original.Image();
    PackImage(original.Values(), image);
    std::vector<uint8_t> out = original.bytes;
    std::copy(image.begin(), image.end(), out.begin());
    return out;
}

TEST(StartUp, RefusalsShowTheirMessageAndTheUsageScreenAndEndWithStatus1) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(Harness&)> setUp;  // returns the arguments
        std::string message;
    };
    const std::vector<Case> cases = {
        {"two arguments",
         [](Harness& h) {
             TargetFixture().WriteTo(h.Path("QK98.COM"));
             return std::vector<std::string>{"QK98.COM", "QK98.COM"};
         },
         text::WrongParameterCount},
        {"no argument and no QK98.COM", [](Harness&) { return std::vector<std::string>{}; }, text::WrongFileName},
        {"missing file", [](Harness&) { return std::vector<std::string>{"NOPE.COM"}; }, text::WrongFileName},
        {"read-only file",
         [](Harness& h) {
             TargetFixture().WriteTo(h.Path("RO.COM"));
             ::chmod(h.Path("RO.COM").c_str(), 0444);
             return std::vector<std::string>{"RO.COM"};
         },
         text::WrongFileName},
        {"a directory",
         [](Harness& h) {
             std::filesystem::create_directory(h.Path("DIR.COM"));
             return std::vector<std::string>{"DIR.COM"};
         },
         text::WrongFileName},
        {"a FIFO",
         [](Harness& h) {
             ::mkfifo(h.Path("FIFO.COM").c_str(), 0666);
             return std::vector<std::string>{"FIFO.COM"};
         },
         text::WrongFileName},
        {"a device", [](Harness&) { return std::vector<std::string>{"/dev/zero"}; }, text::WrongFileName},
        {"signature without its space",
         [](Harness& h) {
             TargetFixture().Raw(4, "QK98.COM 2.42X").WriteTo(h.Path("QK98.COM"));
             return std::vector<std::string>{"QK98.COM"};
         },
         text::WrongVersion},
        {"signature in lower case",
         [](Harness& h) {
             TargetFixture().Raw(4, "qk98.com 2.42 ").WriteTo(h.Path("QK98.COM"));
             return std::vector<std::string>{"QK98.COM"};
         },
         text::WrongVersion},
        {"short target",
         [](Harness& h) {
             TargetFixture(3499).WriteTo(h.Path("QK98.COM"));
             return std::vector<std::string>{"QK98.COM"};
         },
         text::WrongVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::vector<std::string> args = c.setUp(h);
        const RunResult r = h.Run({.args = args});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(Lines(r.lines), UsageAfter(c.message));
        EXPECT_FALSE(h.machine.Text().Cleared());  // a plain stream of lines, no screen
        ExpectKeyboardRestored(h.machine);
    }
}

TEST(StartUp, ATargetThatIsRefusedIsLeftAsItWas) {
    const HeadlessRun run(TargetFixture(3499));
    EXPECT_EQ(run.h.ReadFile("QK98.COM"), run.before);
    EXPECT_EQ(run.h.ModifiedNs("QK98.COM"), OldStamp);
}

TEST(StartUp, OpensQK98InTheCurrentDirectoryOrTheWholePathGiven) {
    DemoHarness h;
    RunResult r = h.Run({});
    EXPECT_FALSE(r.ended);  // waiting in the editor
    EXPECT_EQ(h.machine.Text().RowText(4, 7, 26), "Frame           :  7");

    // A path far longer than 79 characters still names the same file.
    std::string deep = h.dir;
    for (int i = 0; i < 6; ++i) deep += "/directory-with-a-long-name-" + std::to_string(i);
    std::filesystem::create_directories(deep);
    TargetFixture::Demo().Set(3397, 5).WriteTo(deep + "/QK98.COM");
    r = h.Run({.args = {deep + "/QK98.COM"}});
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(h.machine.Text().RowText(6, 7, 26), "Information 1   :  5");
    EXPECT_EQ(h.lastDos->OpenFileCount(), 0u);  // the target is not held open while editing
}

TEST(Save, WritesThePackedImageKeepsTheLengthAndTheStamp) {
    for (size_t length : {size_t{3500}, size_t{4012}}) {
        SCOPED_TRACE(length);
        TargetFixture fixture(length);
        fixture.Set(3394, 7).Set(3387, 2).Set(426, 0x28).Set(422, 255).Set(3397, 1);
        // Information 1 (item 2) stepped up twice, then ESC and yes.
        const HeadlessRun run(fixture, {key::Down, key::Down, key::Right, key::Right, key::Esc, "y"});
        ASSERT_TRUE(run.result.ended);
        EXPECT_EQ(run.result.exitCode, 0);
        std::vector<uint8_t> expected = RoundTripped(fixture);
        expected[3397 - 1] = 3;
        EXPECT_EQ(run.h.ReadFile("QK98.COM"), expected);
        EXPECT_EQ(run.h.ModifiedNs("QK98.COM"), OldStamp);
        EXPECT_EQ(run.m().Text().RowText(2, 1, 80).find(text::Saved), 0u);
        ExpectKeyboardRestored(run.m());
    }
}

TEST(Save, DecliningLeavesTheFileByteForByteAndTimeForTime) {
    for (const char* answer : {"n", "N", " "}) {
        const HeadlessRun run(TargetFixture::Demo(), {key::Right, key::Right, key::Esc, answer});
        ASSERT_TRUE(run.result.ended);
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_EQ(run.h.ReadFile("QK98.COM"), run.before);
        EXPECT_EQ(run.h.ModifiedNs("QK98.COM"), OldStamp);
        EXPECT_EQ(run.m().Text().RowText(2, 1, 80).find(text::NotSaved), 0u);
    }
}

TEST(Save, ATargetThatCannotBeOpenedAgainIsReportedAndEndsWithStatus1) {
    const HeadlessRun run(TargetFixture::Demo(), {key::Right, key::Esc, "Y"}, {.faults = {.openLimit = 1}});
    ASSERT_TRUE(run.result.ended);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(run.m().Text().RowText(2, 1, 80).find(text::UpdateFailed), 0u);
    EXPECT_EQ(run.m().Text().RowText(2, 1, 80).find(text::Saved.substr(3, 23)), std::string::npos);
    EXPECT_EQ(run.h.ReadFile("QK98.COM"), run.before);
    ExpectKeyboardRestored(run.m());
}

// A disk that takes the write without an error and keeps nothing: the read-back finds it.
TEST(Save, AWriteTheDiskDropsIsAnIoErrorAndTheTargetKeepsItsBytesAndStamp) {
    const HeadlessRun run(TargetFixture::Demo(), {key::Right, key::Esc, "y"}, {.faults = {.dropWrites = true}});
    ASSERT_TRUE(run.result.ended);
    EXPECT_EQ(run.result.exitCode, 29);
    EXPECT_EQ(run.m().Text().RowText(2, 1, 80).find("   HUEZA Ver2.42  ----- I/O error 29 -----"), 0u);
    EXPECT_EQ(run.h.ReadFile("QK98.COM"), run.before);
    EXPECT_EQ(run.h.ModifiedNs("QK98.COM"), OldStamp);
    ExpectKeyboardRestored(run.m());
}

// The save writes only the file it read: one put in its place meanwhile (here by the editor child)
// is left as it is, and the run ends with the version refusal and "could not update".
TEST(Save, AFileThatTookTheTargetsPlaceIsLeftAlone) {
    struct Case {
        const char* name;
        const char* swap;  // run by the editor child in the target's directory
    };
    const Case cases[] = {
        {"QK.CFG renamed over it", "printf '1A\\t=x\\r\\n' > QK.CFG && mv QK.CFG QK98.COM\n"},
        {"a longer file", "cat QK98.COM QK98.COM > t && mv t QK98.COM\n"},
        {"another version, same length",
         "printf 'QK98.COM 2.41 ' | dd of=QK98.COM bs=1 seek=3 conv=notrunc 2>/dev/null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoHarness h;
        Tools tools(h);
        tools.Script("my-editor", c.swap);
        const RunResult r = h.Run({.args = {"QK98.COM"},
                                   .keys = {key::Right, "e", key::Esc, "y"},
                                   .env = {{"COMSPEC", h.Path("sh-stub")}, {"EDITOR", "my-editor"}}});
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, 1);
        const std::vector<uint8_t> left = h.ReadFile("QK98.COM");
        EXPECT_EQ(h.machine.Text().RowText(2, 1, 80).find(text::WrongVersion), 0u);
        EXPECT_EQ(h.machine.Text().RowText(3, 1, 80).find(text::UpdateFailed), 0u);
        // Its bytes are what the child left: run the same swap on a fresh copy and compare.
        DemoHarness fresh;
        ASSERT_EQ(std::system(("cd '" + fresh.dir + "' && " + c.swap).c_str()), 0);
        EXPECT_EQ(left, fresh.ReadFile("QK98.COM"));
    }
}

// The editor's save while another program holds the target's lock (here taken during [E]): an
// I/O error 32, the file as it was.
TEST(Save, ATargetLockedByAnotherSaveIsInUse) {
    DemoHarness h;
    Tools tools(h);
    tools.Script("my-editor", "flock QK98.COM sleep 3 >/dev/null 2>&1 &\nsleep 0.3\n");
    const std::vector<uint8_t> before = h.ReadFile("QK98.COM");
    const RunResult r = h.Run({.args = {"QK98.COM"},
                               .keys = {key::Right, "e", key::Esc, "y"},
                               .env = {{"COMSPEC", h.Path("sh-stub")}, {"EDITOR", "my-editor"}}});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 32);
    EXPECT_EQ(h.ReadFile("QK98.COM"), before);
}

TEST(Failures, ReadWriteAndCloseFailuresPutEverythingBackAndEndWithTheErrorNumber) {
    struct Case {
        const char* name;
        DosFaults faults;
        Keys keys;
        int status;
    };
    const std::vector<Case> cases = {
        {"read fails at start", {.readErrno = EIO}, {}, 30},
        {"write fails", {.writeErrno = EIO}, {key::Esc, "y"}, 29},
        {"disk full: short write", {.writeLimit = 1000}, {key::Esc, "y"}, 39},
        {"close fails after the save", {.closeErrno = EIO, .closesBeforeFault = 1}, {key::Esc, "y"}, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back is analog: the preview is active.
        const HeadlessRun run(TargetFixture::Demo(), c.keys, {.faults = c.faults});
        ASSERT_TRUE(run.result.ended);
        EXPECT_EQ(run.result.exitCode, c.status);
        const std::string report = "   HUEZA Ver2.42  ----- I/O error " + std::to_string(c.status) + " -----";
        const std::string screen =
            run.m().Text().Cleared() ? run.m().Text().RowText(2, 1, 80) : Lines(run.result.lines).at(1);
        EXPECT_EQ(screen.find(report), 0u) << screen;
        ExpectKeyboardRestored(run.m());
        EXPECT_FALSE(run.m().Display().Shown());
        EXPECT_EQ(run.m().Display().PaletteMode(), 0);
    }
}

// A save on a full file system with 1 KB blocks: the target has holes after its first block, so the
// write in place finds no room for the rest. The target must come out as it was, with the error
// reported. Needs root, a mount namespace and a loop device; the run is in a child so the mount
// stays its own.
TEST(Failures, ASaveThatFillsTheDiskIsReportedAndTheTargetPutBack) {
    constexpr int Unavailable = 77;
    Harness h;
    const std::string image = h.Path("fs.img"), mount = h.Path("mnt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string make = "dd if=/dev/zero of='" + image +
                                 "' bs=1k count=256 2>/dev/null && "
                                 "mkfs.ext2 -q -F -b 1024 -m 0 '" +
                                 image + "' >/dev/null 2>&1";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            std::system(make.c_str()) != 0 || ::mkdir(mount.c_str(), 0755) != 0 ||
            std::system(("mount -o loop '" + image + "' '" + mount + "' 2>/dev/null").c_str()) != 0)
            ::_exit(Unavailable);
        // The first block holds the signature and TextLine; the other three are holes.
        const std::vector<uint8_t> demo = TargetFixture::Demo().bytes;
        const int fd = ::open((mount + "/QK98.COM").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0 || ::write(fd, demo.data(), 1024) != 1024 || ::ftruncate(fd, 4012) != 0) ::_exit(Unavailable);
        ::close(fd);
        const int fill = ::open((mount + "/fill").c_str(), O_CREAT | O_WRONLY, 0644);
        const std::vector<char> block(1024, 'x');
        while (::write(fill, block.data(), block.size()) > 0) {}
        ::close(fill);
        const std::vector<uint8_t> before = h.ReadFile("mnt/QK98.COM");
        // TextLine (item 34, byte 422) stepped up, then ESC and yes.
        const RunResult r = h.Run({.args = {"mnt/QK98.COM"}, .keys = Keys{key::Up, key::Right, key::Esc, "y"}});
        const bool same = h.ReadFile("mnt/QK98.COM") == before;
        ::umount2(mount.c_str(), MNT_DETACH);
        ::_exit(r.ended && r.exitCode == 39 &&
                        h.machine.Text().RowText(2, 1, 80).find("I/O error 39") != std::string::npos
                    ? (same ? 0 : 2)
                    : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == Unavailable) GTEST_SKIP() << "no loop-mounted file system here";
    EXPECT_NE(WEXITSTATUS(status), 1) << "not reported as I/O error 39";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the target was left changed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExitRoutine, PutsBackKeysThenCursorThenGraphicsInThatOrder) {
    const HeadlessRun run(TargetFixture::Demo(), {key::Esc, "n"});
    ASSERT_EQ(run.result.exitCode, 0);
    // Nothing after the answer reaches the hardware but the exit routine and the console's own restore.
    std::vector<std::string> seen;
    for (const Traffic& t : run.m().TrafficSent()) {
        if (t.kind == Traffic::Kind::Interrupt && t.a == 0xDC) seen.push_back("DC" + std::to_string(t.regs.ax));
        if (t.kind == Traffic::Kind::Interrupt && t.a == 0x21) seen.push_back("21");
        if (t.kind == Traffic::Kind::Interrupt && t.a == 0x18) seen.push_back("18/" + std::to_string(t.regs.Ah()));
        if (t.kind == Traffic::Kind::SegmentWords) seen.push_back("planes");
        if (t.kind == Traffic::Kind::Port) seen.push_back("port" + std::to_string(t.a) + "=" + std::to_string(t.b));
    }
    ASSERT_GE(seen.size(), 17u);
    const std::vector<std::string> tail(seen.end() - 17, seen.end());
    const std::vector<std::string> expected = {"DC25",   "DC28",   "DC26",  "DC27",      "DC30",   "21",
                                               "21",     "21",     "21",    "21",        "planes", "planes",
                                               "planes", "planes", "18/65", "port106=0", "DC0"};
    EXPECT_EQ(tail, expected);
}

TEST(Keys, StopAndCtrlCDoNotEndTheEditor) {
    const HeadlessRun run(TargetFixture::Demo(), {key::Stop, key::Ctrl('C'), key::Stop});
    EXPECT_FALSE(run.result.ended);
    EXPECT_EQ(run.result.keysLeft, 0u);
}

}  // namespace
}  // namespace hueza::test
