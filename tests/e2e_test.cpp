// The built program in a real pseudo-terminal: the screen, keys in both cursor-key encodings,
// saving, and the terminal given back on every way out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "Fixture.h"
#include "Harness.h"
#include "Pty.h"
#include "Texts.h"

namespace hueza::test {
namespace {

const std::string Down = "\x1B[B", Left = "\x1B[D";
const std::string AppDown = "\x1BOB", AppLeft = "\x1BOD";

TEST(EndToEnd, TheTypicalChangeIsSavedWithItsDateAndTime) {
    for (bool application : {false, true}) {
        SCOPED_TRACE(application ? "application cursor keys" : "normal cursor keys");
        DemoHarness h;  // Information 1 is 6, yellow
        h.SetModifiedNs("QK98.COM", OldStamp);
        PtyRun run({"QK98.COM"}, h.dir);
        ASSERT_TRUE(run.WaitForText(1, "┏━━"));
        ASSERT_TRUE(run.WaitForText(4, "Frame           :  7"));
        ASSERT_TRUE(run.WaitForText(23, "└─"));  // the frame may reach the terminal in pieces
        EXPECT_EQ(run.vt.Row(23).substr(0, 9), "   └─");
        run.Send(application ? AppDown + AppDown + AppLeft : Down + Down + Left);
        ASSERT_TRUE(run.WaitForText(6, "Information 1   :  5"));
        EXPECT_EQ(run.vt.Fg(7, 6), (std::array<int, 3>{0, 255, 255}));   // the label in the new colour
        EXPECT_EQ(run.vt.Bg(26, 6), (std::array<int, 3>{255, 255, 0}));  // the value in yellow reverse
        run.Send(application ? AppDown : Down);
        ASSERT_TRUE(run.WaitFor([&] { return run.vt.Fg(7, 6) == std::array<int, 3>{255, 255, 255}; }));
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, text::utf8::SaveQuestion));
        run.Send("y");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_TRUE(run.WaitForText(2, text::utf8::Saved));
        EXPECT_EQ(h.ReadFile("QK98.COM").at(3397 - 1), 5);
        EXPECT_EQ(h.ModifiedNs("QK98.COM"), OldStamp);
        EXPECT_TRUE(run.TerminalRestored());
        EXPECT_NE(run.output.rfind("\x1B[?25h"), std::string::npos);
    }
}

TEST(EndToEnd, DecliningLeavesTheFileAndTheTerminalAsTheyWere) {
    DemoHarness h;
    h.SetModifiedNs("QK98.COM", OldStamp);
    const std::vector<uint8_t> before = h.ReadFile("QK98.COM");
    PtyRun run({"QK98.COM"}, h.dir);
    run.vt.SetOwnDefaultBack({10, 20, 30});  // the user's terminal is not black
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    EXPECT_EQ(run.vt.Bg(1, 25), (std::array<int, 3>{0, 0, 0}));
    run.Send("\x1B[C\x1B[C a");  // steps and sample mode
    run.Settle();
    EXPECT_EQ(run.vt.Bg(1, 25), (std::array<int, 3>{34, 68, 136}));  // the preview behind every cell
    run.Send("\x1B");
    ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_TRUE(run.WaitForText(2, text::utf8::NotSaved));
    // The terminal's own background is back, and the last screen keeps its black behind it.
    EXPECT_TRUE(run.vt.OwnDefaultBack());
    EXPECT_EQ(run.vt.Bg(4, 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(h.ReadFile("QK98.COM"), before);
    EXPECT_EQ(h.ModifiedNs("QK98.COM"), OldStamp);
    EXPECT_TRUE(run.TerminalRestored());
}

// A terminal that announces 24-bit colour but does not take OSC 11 still shows the preview: on
// explicit backgrounds, after its DA1 reply or, when it answers nothing, after a short wait. Keys
// typed while the program waits are kept, and the terminal's own background is never touched.
TEST(EndToEnd, ATerminalWithoutOsc11GetsThePreviewOnExplicitBackgrounds) {
    for (PtyRun::Answers answers : {PtyRun::Answers::AttributesOnly, PtyRun::Answers::Nothing}) {
        const bool silent = answers == PtyRun::Answers::Nothing;
        SCOPED_TRACE(silent ? "no answer at all" : "DA1 only");
        DemoHarness h;
        PtyRun run({"QK98.COM"}, h.dir);
        run.Answer(answers);
        run.vt.SetOwnDefaultBack({10, 20, 30});
        ASSERT_TRUE(run.WaitFor([&] { return run.output.find("\x1B]11;?") != std::string::npos; }));
        const auto asked = std::chrono::steady_clock::now();
        run.Send("\x1B[C\x1B[C");  // typed before the first screen
        ASSERT_TRUE(run.WaitForText(4, "Frame           :  9"));
        if (silent) {
            EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));
        }
        EXPECT_EQ(run.vt.Bg(1, 25), (std::array<int, 3>{0, 0, 0}));
        run.Send(" a");
        ASSERT_TRUE(run.WaitFor([&] { return run.vt.Bg(1, 25) == std::array<int, 3>{34, 68, 136}; }));
        const VTermScreenCell cell = run.vt.Cell(1, 25);
        EXPECT_FALSE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
        EXPECT_EQ(run.vt.Bg(40, 12), (std::array<int, 3>{34, 68, 136}));
        run.Send("a");
        ASSERT_TRUE(run.WaitFor([&] { return run.vt.Bg(1, 25) == std::array<int, 3>{0, 0, 0}; }));
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("n");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_EQ(run.vt.BackSets(), 0);
        EXPECT_TRUE(run.vt.OwnDefaultBack());
        EXPECT_EQ(run.output.find("\x1B]111"), std::string::npos);  // nothing to reset
        EXPECT_EQ(run.vt.Bg(4, 2), (std::array<int, 3>{0, 0, 0}));
        EXPECT_TRUE(run.TerminalRestored());
    }
}

// Replies and keys mixed and in pieces, as over a slow link: the colour came before DA1, so the
// default background is used, and every key arrives in order.
TEST(EndToEnd, KeysTypedAmongTheTerminalsRepliesAreKept) {
    DemoHarness h;
    PtyRun run({"QK98.COM"}, h.dir);
    run.Answer(PtyRun::Answers::Nothing);  // the test answers itself
    ASSERT_TRUE(run.WaitFor([&] { return run.output.find("\x1B]11;?") != std::string::npos; }));
    run.Send("\x1B[C\x1B]11;rgb:00");
    run.Settle(50);  // longer than a key's ESC wait
    run.Send("00/0000/0000\x1B\\\x1B[B");
    run.Settle(10);
    run.Send("\x1B[?62;22c\x1B[C");
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  8"));
    EXPECT_TRUE(run.WaitForText(5, "Title/Time      : 14"));
    EXPECT_GT(run.vt.BackSets(), 0);
    run.Send(" a");
    ASSERT_TRUE(run.WaitFor([&] { return run.vt.Bg(1, 25) != std::array<int, 3>{0, 0, 0}; }));
    const VTermScreenCell cell = run.vt.Cell(1, 25);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));  // the preview is the default background
}

// Where COLORTERM says nothing, the terminal is asked whether it takes 24-bit colour: one that
// reads back the RGB colour just set, or tmux, gets the PC-98's exact colours, one that keeps to
// its palette or answers nothing gets the palette. Where COLORTERM is set, it decides alone.
TEST(EndToEnd, WithoutColortermTheTerminalIsAskedForDirectColour) {
    const std::string xtermDa1 = "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c";
    const struct {
        const char* terminal;
        std::string colorterm, replies;
        bool direct;
    } cases[] = {
        {"xterm", "COLORTERM=", "\x1BP1$r0;38:2::1:2:3m\x1B\\\x1BP>|XTerm(379)\x1B\\" + xtermDa1, true},
        {"tmux", "COLORTERM=", "\x1BP>|tmux 3.3a\x1B\\\x1B[?1;2c", true},
        {"a palette terminal", "COLORTERM=", "\x1BP1$r0;38:5:16m\x1B\\\x1B[?62c", false},
        {"a silent terminal", "COLORTERM=", "", false},
        {"COLORTERM set, not to 24-bit", "COLORTERM=rxvt", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        DemoHarness h;
        PtyRun run({"QK98.COM"}, h.dir, {c.colorterm});
        run.Answer(PtyRun::Answers::Nothing);  // the test answers itself
        const bool asks = c.colorterm == "COLORTERM=";
        if (asks) {
            ASSERT_TRUE(run.WaitFor([&] { return run.output.find("\x1BP$qm\x1B\\") != std::string::npos; }));
            run.Send(c.replies);
        }
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        // One wait for all the questions: a silent terminal costs the probe's 200 ms, no more.
        if (asks && c.replies.empty()) {
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(600));
        }
        EXPECT_EQ(run.output.find("\x1BP$qm") != std::string::npos, asks);
        // The label of the first item, in the PC-98's cyan; the 256-colour palette has it too, by index.
        const VTermScreenCell label = run.vt.Cell(7, 4);
        EXPECT_EQ(VtScreen::Index(label.fg) == -1, c.direct);
        const size_t probed = asks ? run.output.find("\x1B[>q") : 0;  // the query itself sets an RGB colour
        EXPECT_EQ(run.output.find("\x1B[38;2;", probed) != std::string::npos, c.direct);
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("n");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_TRUE(run.TerminalRestored());
    }
}

// Replies that come after the start-up wait, each split more than a key's ESC wait after its ESC, are
// no keys: tmux's name would open the save question and its space answer No, a split DA1 would leave
// the question open for the next "y".
TEST(EndToEnd, ALateSplitReplyToTheStartUpQuestionIsNoKey) {
    const struct {
        const char* terminal;
        std::vector<std::string> replies;
    } cases[] = {
        {"tmux", {"\x1BP>|tmux 3.3a\x1B\\", "\x1B[?1;2c"}},
        {"DA1 only", {"\x1B[?62;22c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        DemoHarness h;
        const std::vector<uint8_t> before = h.ReadFile("QK98.COM");
        PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM="});
        run.Answer(PtyRun::Answers::Nothing);  // the test answers itself, late
        ASSERT_TRUE(run.WaitFor([&] { return run.output.find("\x1B[c") != std::string::npos; }));
        run.Settle(250);
        for (const std::string& reply : c.replies) {
            run.Send(reply.substr(0, 1));
            run.Settle(100);
            run.Send(reply.substr(1));
            run.Settle(50);
        }
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        run.Settle(200);
        EXPECT_EQ(run.vt.Row(17).find(text::utf8::SaveQuestion), std::string::npos);
        ASSERT_EQ(run.Finish(100), -1) << "HUEZA ended by itself";
        run.Send("\x1B[C");  // the keys are as they were
        ASSERT_TRUE(run.WaitForText(4, "Frame           :  8"));
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, text::utf8::SaveQuestion, 3000));
        run.Send("n");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_EQ(h.ReadFile("QK98.COM"), before);
        EXPECT_TRUE(run.TerminalRestored());
    }
}

TEST(EndToEnd, ASaveStoppedByTheFileSizeLimitIsReportedAndTheTargetPutBack) {
    DemoHarness h;  // 4012 bytes
    h.SetModifiedNs("QK98.COM", OldStamp);
    const std::vector<uint8_t> before = h.ReadFile("QK98.COM");
    // The child inherits a limit of 1024 bytes: the save's write stops inside the image.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    PtyRun run({"QK98.COM"}, h.dir);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    // TextLine (byte 422, inside the limit) and Information 1 (byte 3397, past it).
    run.Send("\x1B[A\x1B[C\x1B[B\x1B[B\x1B[B" + Left);
    ASSERT_TRUE(run.WaitForText(6, "Information 1   :  5"));
    run.Send("\x1B");
    ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
    run.Send("y");
    EXPECT_EQ(run.Finish(), 39);  // insufficient disk space, not killed by SIGXFSZ
    EXPECT_TRUE(run.WaitForText(2, "HUEZA Ver2.42  ----- I/O error 39 -----"));
    EXPECT_EQ(h.ReadFile("QK98.COM"), before);
    EXPECT_EQ(h.ModifiedNs("QK98.COM"), OldStamp);
    EXPECT_TRUE(run.TerminalRestored());
}

TEST(EndToEnd, AChildDoesNotInheritTheIgnoredFileSizeSignal) {
    DemoHarness h;
    {
        std::ofstream script(h.Path("show-signals"));
        script << "#!/bin/sh\ngrep SigIgn /proc/self/status > '" << h.Path("ignored") << "'\n";
    }
    ::chmod(h.Path("show-signals").c_str(), 0755);
    PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor", "COMSPEC=/bin/sh", "EDITOR=" + h.Path("show-signals")});
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    run.Send("e");
    ASSERT_TRUE(run.WaitFor([&] { return !h.ReadFile("ignored").empty(); }));
    const std::vector<uint8_t> line = h.ReadFile("ignored");
    const unsigned long long mask = std::stoull(std::string(line.begin() + 7, line.end()), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGXFSZ - 1)), 0u);
}

TEST(EndToEnd, ATypedCharacterWithoutAShiftJisFormRingsTheBell) {
    DemoHarness h;
    PtyRun run({"QK98.COM"}, h.dir);
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    run.Send("f");
    ASSERT_TRUE(run.WaitForText(17, "QK.CFG"));
    run.Settle();
    const size_t mark = run.output.size();
    run.Send("A\xC3\xA9");  // A, then é
    ASSERT_TRUE(run.WaitFor([&] { return run.output.find('\a', mark) != std::string::npos; }));
    run.Send("B\r");
    ASSERT_TRUE(run.WaitFor([&] { return std::filesystem::exists(h.Path("AB")); }));
}

TEST(EndToEnd, RefusalsArePlainLinesWithStatus1) {
    Harness h;
    PtyRun run({"A", "B"}, h.dir);
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.output.find(text::utf8::WrongParameterCount + "\r\n"), std::string::npos);
    EXPECT_NE(run.output.find(text::utf8::Usage), std::string::npos);
    EXPECT_EQ(run.output.find("\x1B["), std::string::npos);  // no screen, no escape sequences
    EXPECT_TRUE(run.TerminalRestored());

    PtyRun missing({}, h.dir);
    EXPECT_EQ(missing.Finish(), 1);
    EXPECT_NE(missing.output.find(text::utf8::WrongFileName), std::string::npos);
    EXPECT_TRUE(missing.TerminalRestored());
}

// HUEZA hands a signal on to a handler that was there before its own, so in a sanitizer build the
// sanitizer's would come first; these runs are about the default action.
std::string DefaultSignalActions() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(options != nullptr ? std::string(options) + ":" : "") +
           "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}

TEST(EndToEnd, SignalsAndCrashesGiveTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        DemoHarness h;
        const std::vector<uint8_t> before = h.ReadFile("QK98.COM");
        PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor", DefaultSignalActions()});
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        EXPECT_FALSE(run.TerminalRestored());  // raw while it runs
        ::kill(run.pid(), sig);
        EXPECT_EQ(run.Finish(), 128 + sig);
        EXPECT_TRUE(run.TerminalRestored());
        EXPECT_NE(run.output.rfind("\x1B[?25h"), std::string::npos);
        EXPECT_EQ(h.ReadFile("QK98.COM"), before);
    }
}

}  // namespace
}  // namespace hueza::test

namespace hueza::test {
namespace {

// The demo target in a pty, with the editor on its screen.
struct Editing {
    explicit Editing(const std::vector<std::string>& env = {"COLORTERM=truecolor"}) : run{{"QK98.COM"}, h.dir, env} {}
    bool Ready() { return written && run.WaitForText(4, "Frame"); }
    Harness h;
    bool written = TargetFixture::Demo().WriteTo(h.Path("QK98.COM"));  // before the run starts
    PtyRun run;
};

TEST(EndToEnd, FastTypingLosesAndReordersNothing) {
    Editing e;
    ASSERT_TRUE(e.Ready());
    PtyRun& run = e.run;
    std::string burst;
    for (int i = 0; i < 30; ++i) burst += "\x1B[C";  // 7 -> 15 -> 72 -> 79 -> 0 -> 13
    burst += "\x1B[B\x1BOC\x1BOC\x1BOC";             // Title/Time 13 -> 14 -> 15 -> 0
    run.Send(burst);
    EXPECT_TRUE(run.WaitForText(4, "Frame           : 13"));
    EXPECT_TRUE(run.WaitForText(5, "Title/Time      :  0"));
}

TEST(EndToEnd, ASmallTerminalGetsANoticeUntilItIsLargeEnough) {
    Editing e;
    ASSERT_TRUE(e.Ready());
    PtyRun& run = e.run;
    run.Resize(60, 20);
    ASSERT_TRUE(run.WaitForText(1, "HUEZA needs a terminal of at least 80 x 24;"));
    EXPECT_TRUE(run.WaitForText(2, "this one is 60 x 20."));
    EXPECT_TRUE(run.WaitForText(3, "Enlarge it to go on, or type Esc and then N"));
    run.Resize(80, 25);
    EXPECT_TRUE(run.WaitForText(4, "Frame           :  7"));
    EXPECT_TRUE(run.WaitForText(23, "└───"));
}

}  // namespace
}  // namespace hueza::test

namespace hueza::test {
namespace {

TEST(EndToEnd, CtrlKeysReachTheEditor) {
    Editing e;
    ASSERT_TRUE(e.Ready());
    PtyRun& run = e.run;
    // Ctrl+Z, Ctrl+X: next twice; Ctrl+S: down; Ctrl+D twice: up; Ctrl+W, Ctrl+E: back to item 0.
    run.Send("\x1A\x18\x13\x04\x04\x17\x05\x03");
    EXPECT_TRUE(run.WaitForText(6, "Information 1   :  7"));
    EXPECT_TRUE(run.WaitFor([&] { return run.vt.Bg(26, 4) == std::array<int, 3>{255, 255, 0}; }));
    run.Settle();  // Ctrl+C, the last key, did not end it
    run.Send("\x1B");
    run.Settle(100);
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
}

TEST(EndToEnd, ChildrenGetTheTerminalAndWhatTheyPrintStaysThroughThePause) {
    DemoHarness h;
    auto script = [&](const std::string& name, const std::string& body) {
        std::ofstream out(h.Path(name));
        out << "#!/bin/sh\n" << body;
        out.close();
        ::chmod(h.Path(name).c_str(), 0755);
    };
    // The companion reports its arguments and sets Information 1 to 3; the editor checks it has a
    // normal terminal (echo on) and leaves a line.
    script("vovazu2",
           "echo \"companion ran with $#\"\nprintf '\\003' | dd of=QK98.COM bs=1 seek=3396 conv=notrunc 2>/dev/null\n");
    script("fake-editor", "stty -a | grep -q ' echo ' && echo \"editor got $1\"\n");
    const char* path = std::getenv("PATH");
    PtyRun run({"QK98.COM"}, h.dir,
               {"COLORTERM=truecolor", "PATH=" + h.dir + ":" + std::string(path ? path : "/usr/bin:/bin"),
                "EDITOR=" + h.Path("fake-editor")});
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    run.Send("c");
    ASSERT_TRUE(run.WaitForText(1, "companion ran with 2"));
    ASSERT_TRUE(run.WaitForText(3, " ----- Hit any key -----"));  // a line end after the child's last line
    EXPECT_TRUE(run.vt.Row(1).find("companion ran with 2") != std::string::npos);  // still there at the pause
    run.Send("\r");
    ASSERT_TRUE(run.WaitForText(6, "Information 1   :  3"));
    EXPECT_TRUE(run.WaitForText(1, "┏━━"));
    run.Send("e");
    ASSERT_TRUE(run.WaitFor([&] { return run.output.find("editor got " + h.dir + "/QK.CFG") != std::string::npos; }));
    EXPECT_TRUE(run.WaitForText(23, "└───"));  // the editor screen is back, intact
    EXPECT_TRUE(run.WaitForText(6, "Information 1   :  3"));
    EXPECT_TRUE(run.WaitForText(4, "Frame           :  7"));
    run.Send("\x1B");
    run.Settle(100);
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_TRUE(run.TerminalRestored());
}

}  // namespace
}  // namespace hueza::test

namespace hueza::test {
namespace {

std::vector<std::string> Rows(const PtyRun& run) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(run.vt.Row(row));
    return rows;
}
// The first frame reaches the pty's other end in pieces: a screen taken as the reference waits for
// its last drawn cell, the bottom right corner of the key help.
bool WholeScreen(PtyRun& run) { return run.WaitForText(23, "─┘"); }

TEST(EndToEnd, EverySignalThatEndsAProcessGivesTheTerminalBackAndEndsWithIt) {
    std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,      SIGXCPU, SIGPIPE,
                                SIGTRAP, SIGSYS,  SIGQUIT,   SIGILL,    SIGBUS,       SIGFPE,  SIGABRT,
                                SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX};
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        Editing e({"COLORTERM=truecolor", DefaultSignalActions()});
        ASSERT_TRUE(e.Ready());
        const std::vector<uint8_t> before = e.h.ReadFile("QK98.COM");
        EXPECT_FALSE(e.run.vt.CursorVisible());
        ::kill(e.run.pid(), sig);
        EXPECT_EQ(e.run.Finish(), 128 + sig);
        EXPECT_TRUE(e.run.TerminalRestored());
        EXPECT_TRUE(e.run.vt.CursorVisible());
        EXPECT_TRUE(e.run.vt.Row(4).find("Frame           :  7") != std::string::npos);  // the last screen stays
        EXPECT_EQ(e.h.ReadFile("QK98.COM"), before);
    }
}

TEST(EndToEnd, AStopFromOutsideGivesTheTerminalBackUntilItContinuesWithAFullRepaint) {
    DemoHarness h;
    PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor"}, true);
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  7"));
    ASSERT_TRUE(WholeScreen(run));
    const std::vector<std::string> screen = Rows(run);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ::kill(run.pid(), SIGTSTP);
        ASSERT_TRUE(run.WaitFor([&] { return run.Stopped(); }));
        run.Settle(50);
        EXPECT_TRUE(run.TerminalRestored());
        EXPECT_TRUE(run.WaitFor([&] { return run.vt.CursorVisible(); }));  // the bytes may come late
        const size_t mark = run.output.size();
        run.WriteFromElsewhere("[1]+  Stopped    hueza QK98.COM\n$ ls\nQK98.COM\n$ fg\n");
        // On the screen before HUEZA goes on, or the check below could pass before the repaint.
        ASSERT_TRUE(run.WaitFor([&] { return run.output.find("$ fg", mark) != std::string::npos; }));
        ASSERT_NE(Rows(run), screen);
        ::kill(run.pid(), SIGCONT);
        EXPECT_TRUE(run.WaitFor([&] { return Rows(run) == screen; }));  // the shell's lines are gone
        EXPECT_FALSE(run.TerminalRestored());
        EXPECT_FALSE(run.vt.CursorVisible());
    }
    run.Send("\x1B[C\x1A");  // keys work as before; Ctrl+Z is still a key (next item)
    EXPECT_TRUE(run.WaitForText(4, "Frame           :  8"));
    EXPECT_TRUE(run.WaitFor([&] { return run.vt.Bg(26, 5) == std::array<int, 3>{255, 255, 0}; }));
    EXPECT_FALSE(run.Stopped());
    run.Send("\x1B");
    run.Settle(100);
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_TRUE(run.TerminalRestored());
}

TEST(EndToEnd, KeysBehindTheTooSmallNoticeRingTheBellAndDoNothing) {
    Editing e;
    ASSERT_TRUE(e.Ready());
    PtyRun& run = e.run;
    const std::vector<uint8_t> before = e.h.ReadFile("QK98.COM");
    run.Resize(60, 20);
    ASSERT_TRUE(run.WaitForText(1, "HUEZA needs a terminal of at least 80 x 24"));
    const size_t shown = run.output.size();
    for (const char* key : {"\x1B[C", "\x1B", "y"}) {  // step, ask to save, yes
        run.Send(key);
        run.Settle(120);
    }
    EXPECT_EQ(std::count(run.output.begin() + static_cast<long>(shown), run.output.end(), '\a'), 3);
    EXPECT_EQ(e.h.ReadFile("QK98.COM"), before);
    run.Resize(80, 25);
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  7"));
    EXPECT_EQ(run.vt.Row(17).find("[Y]/[RET]:Yes"), std::string::npos);
    // Closing the window while the notice is shown.
    run.Resize(60, 20);
    ASSERT_TRUE(run.WaitForText(1, "HUEZA needs a terminal of at least 80 x 24"));
    ::kill(run.pid(), SIGHUP);
    EXPECT_EQ(run.Finish(), 128 + SIGHUP);
    EXPECT_TRUE(run.TerminalRestored());
    EXPECT_TRUE(run.vt.CursorVisible());
    EXPECT_EQ(e.h.ReadFile("QK98.COM"), before);
}

TEST(EndToEnd, WhatAChildLeavesInTheTerminalIsUndoneBeforeTheScreenComesBack) {
    // Line drawing in G0 and G1 with G1 shifted in, a scroll region in origin mode, insert mode,
    // no autowrap, the alternate screen.
    const std::string leftovers = "printf '\\033(0\\033)0\\016\\033[5;10r\\033[?6h\\033[4h\\033[?7l\\033[?1049h'; :";
    DemoHarness h;
    PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor", "EDITOR=" + leftovers});
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  7"));
    ASSERT_TRUE(WholeScreen(run));
    const std::vector<std::string> screen = Rows(run);
    const size_t mark = run.output.size();
    run.Send("e");
    // The child has run (its last byte is out) and the screen is back, not merely not yet gone.
    ASSERT_TRUE(run.WaitFor([&] { return run.output.find("\x1B[?1049h", mark) != std::string::npos; }));
    EXPECT_TRUE(run.WaitFor([&] { return Rows(run) == screen && !run.vt.AltScreen(); }));
    run.Send("\x1B[C");
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  8"));
    run.Send("\x1B[D");  // back to 7: one cell's diff in insert mode would have pushed the rest of the row along
    EXPECT_TRUE(run.WaitFor([&] { return Rows(run) == screen; }));
    EXPECT_FALSE(run.vt.AltScreen());
    run.Send("\x1B");
    run.Settle(100);
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_TRUE(run.TerminalRestored());
    // The shell's lines after it scroll the whole screen again.
    std::string lines;
    for (int i = 1; i <= 25; ++i) lines += "line " + std::to_string(i) + "\n";
    run.WriteFromElsewhere(lines);
    run.Settle(50);
    EXPECT_EQ(run.vt.Row(23).substr(0, 8), "line 24 ");
    EXPECT_EQ(run.vt.Row(24).substr(0, 8), "line 25 ");
}

}  // namespace
}  // namespace hueza::test

namespace hueza::test {
namespace {

using std::chrono::steady_clock;

// Ctrl+C and Ctrl+\ as fast as a terminal takes them, for a few milliseconds.
void TypeInterrupts(PtyRun& run) {
    for (int i = 0; i < 100; ++i) {
        run.Send(i % 2 ? "\x03" : "\x1C");
        ::usleep(25);
    }
}

// The rest of a run: the screen is back and still takes keys, and every way out gives the terminal back.
void LeaveAsUsual(PtyRun& run) {
    ASSERT_TRUE(run.Quiet(100));
    run.Send("\x1B");
    ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_TRUE(run.TerminalRestored());
}

// However often the terminal goes to a child and comes back, a Ctrl+C or Ctrl+\ typed on the way is
// the child's or no one's: it never ends HUEZA, which never leaves the terminal raw.
TEST(EndToEnd, InterruptsTypedWhileAChildComesAndGoesNeverEndHueza) {
    const auto end = steady_clock::now() + std::chrono::milliseconds(1500);
    for (int attempt = 0; attempt == 0 || steady_clock::now() < end; ++attempt) {
        SCOPED_TRACE(attempt);
        DemoHarness h;
        PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor", "EDITOR=/bin/true"});
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        std::atomic<bool> typing{true};
        std::thread interrupts([&] {  // all the while, so some land on every moment of the hand-over
            for (int i = 0; typing; ++i) {
                run.Send(i % 2 ? "\x03" : "\x1C");
                ::usleep(20);
            }
        });
        for (int press = 0; press < 30; ++press) {
            run.Send("e");
            ::usleep(2000);
        }
        typing = false;
        interrupts.join();
        ASSERT_EQ(run.Finish(100), -1) << "ended";
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        LeaveAsUsual(run);
    }
}

// Stopped from outside and continued, again and again, with Ctrl+C and Ctrl+\ typed all along: the
// terminal is the shell's while HUEZA is stopped and raw again when it goes on, and HUEZA never ends.
TEST(EndToEnd, InterruptsTypedThroughStopsAndContinuesNeverEndHueza) {
    DemoHarness h;
    PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor"}, true);
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    const auto end = steady_clock::now() + std::chrono::milliseconds(800);
    for (int round = 0; round == 0 || steady_clock::now() < end; ++round) {
        SCOPED_TRACE(round);
        ::kill(run.pid(), SIGTSTP);
        TypeInterrupts(run);
        ASSERT_TRUE(run.WaitFor([&] { return run.Stopped(); }));
        EXPECT_TRUE(run.TerminalRestored());
        run.Send("\x03");  // held for HUEZA until it goes on
        ::kill(run.pid(), SIGCONT);
        TypeInterrupts(run);
        ASSERT_TRUE(run.WaitFor([&] { return !run.Stopped() && !run.TerminalRestored(); }))
            << "not raw again; status " << run.Finish(0);  // -1: still running
    }
    ASSERT_EQ(run.Finish(100), -1) << "ended";
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    LeaveAsUsual(run);
}

}  // namespace
}  // namespace hueza::test

namespace hueza::test {
namespace {

// On a terminal that takes OSC 11, the screen built from diffs is the one a full repaint draws,
// after 19 downs (Back's value once lost its colour there) and after a long walk of keys.
TEST(EndToEnd, TheScreenBuiltFromDiffsEqualsAFullRepaint) {
    Editing e;
    ASSERT_TRUE(e.Ready());
    PtyRun& run = e.run;
    ASSERT_TRUE(run.WaitForText(23, "─┘"));
    const char* const keys[] = {"\x1B[A", "\x1B[B", "\x1B[C", "\x1B[D", " ", "a", "\r", "\x13", "\x04", "\x1A"};
    std::mt19937 random(14);
    std::string downs, walk;
    for (int i = 0; i < 19; ++i) downs += "\x1B[B";
    for (int i = 0; i < 400; ++i) walk += keys[random() % std::size(keys)];
    for (const std::string& typed : {downs, walk}) {
        run.SendAll(typed);
        ASSERT_TRUE(run.Quiet());
        const std::vector<VtScreen::Look> diffs = run.vt.Looks();
        run.ForceRepaint();
        EXPECT_EQ(run.vt.FirstDifference(diffs, run.vt.Looks()), "");
    }
}

}  // namespace
}  // namespace hueza::test

namespace hueza::test {
namespace {

// What one run showed after each step, on the rows an 80 x 24 terminal has.
struct Shot {
    std::vector<VtScreen::Look> cells;
    bool cursorShown = false;
    std::pair<int, int> cursor;
    bool operator==(const Shot&) const = default;
};

// Most terminals open at 80 x 24: every screen HUEZA shows leaves row 25 empty, so it draws there
// on 24 rows the cells it draws on 25, and the same keys save the same bytes.
TEST(EndToEnd, AnEightyByTwentyFourTerminalShowsTheSameCellsAndSavesTheSameFile) {
    const std::string down21 = [] {
        std::string s;
        for (int i = 0; i < 21; ++i) s += Down;
        return s;
    }();
    // Each step leaves the program waiting in another state.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"", "the editor"},
        {"a", "samples on"},
        {down21 + "\x1B[C", "a level item with the analog background shown"},
        {"f", "the export's name prompt"},
        {"X.CFG", "a name typed"},
        {"\r", "exported"},
        {"fX.CFG\r", "the question before an existing file is replaced"},
        {"n", "not replaced"},
        {"e", "the editor failed: its words and the pause"},
        {"\r", "back from the pause"},
        {"\x1B", "the save question"},
        {"y", "saved and ended"},
    };
    struct Result {
        std::vector<Shot> shots;
        std::vector<uint8_t> target, config;
        int code = -1;
    };
    auto runAt = [&](int rows) {
        SCOPED_TRACE(rows);
        Result result;
        DemoHarness h;
        {
            std::ofstream out(h.Path("failing-editor"));
            out << "#!/bin/sh\necho \"no editor for ${1##*/} here\"\nexit 3\n";
        }
        ::chmod(h.Path("failing-editor").c_str(), 0755);
        PtyRun run({"QK98.COM"}, h.dir, {"COLORTERM=truecolor", "EDITOR=" + h.Path("failing-editor")}, false, rows);
        if (!run.WaitForText(23, "─┘")) return result;
        for (const auto& [keys, state] : steps) {
            run.Send(keys);
            run.Quiet(250);
            Shot shot;
            const std::vector<VtScreen::Look> all = run.vt.Looks();
            shot.cells.assign(all.begin(), all.begin() + 24 * 80);
            shot.cursorShown = run.vt.CursorVisible();
            if (shot.cursorShown) shot.cursor = run.vt.CursorAt();
            if (rows == 25) {
                EXPECT_EQ(run.vt.Row(25), std::string(80, ' ')) << state;
            }
            result.shots.push_back(shot);
        }
        result.code = run.Finish();
        result.target = h.ReadFile("QK98.COM");
        result.config = h.ReadFile("X.CFG");
        return result;
    };
    const Result tall = runAt(25), usual = runAt(24);
    ASSERT_EQ(tall.shots.size(), steps.size());
    ASSERT_EQ(usual.shots.size(), steps.size());
    VtScreen any;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].second);
        EXPECT_EQ(usual.shots[i].cursorShown, tall.shots[i].cursorShown);
        EXPECT_EQ(usual.shots[i].cursor, tall.shots[i].cursor);
        EXPECT_EQ(any.FirstDifference(usual.shots[i].cells, tall.shots[i].cells), "");
    }
    // The states are what their names say, and none showed the size notice.
    auto row = [&](size_t step, int r) {
        std::string text;
        for (int col = 0; col < 80; ++col) {
            const char32_t ch = usual.shots[step].cells[static_cast<size_t>((r - 1) * 80 + col)].ch;
            if (ch < 0x80) text += static_cast<char>(ch);
        }
        return text;
    };
    EXPECT_NE(row(8, 1).find("no editor for QK.CFG here"), std::string::npos);
    EXPECT_NE(row(8, 3).find(text::HitAnyKey), std::string::npos);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(row(i, 1).find("HUEZA needs"), std::string::npos) << i;
    EXPECT_EQ(usual.code, 0);
    EXPECT_EQ(tall.code, 0);
    EXPECT_EQ(usual.target, tall.target);
    EXPECT_EQ(usual.config, tall.config);
    EXPECT_FALSE(usual.config.empty());
    EXPECT_NE(usual.target, TargetFixture::Demo().bytes);  // the step up was saved
}

// The notice names its way out: Esc and then N leaves as N at the save question does, with nothing
// written; every other key, Esc followed by another, and N alone only ring.
TEST(EndToEnd, EscThenNLeavesTheTooSmallNoticeAndOtherKeysOnlyRing) {
    for (const char* leave : {"n", "N"}) {
        SCOPED_TRACE(leave);
        Editing e;
        ASSERT_TRUE(e.Ready());
        PtyRun& run = e.run;
        const std::vector<uint8_t> before = e.h.ReadFile("QK98.COM");
        run.Resize(60, 20);
        ASSERT_TRUE(run.WaitForText(4, "to leave without saving."));
        const size_t shown = run.output.size();
        // A key between Esc and N takes the Esc back: that N only rings.
        for (const char* key : {"q", "\x03", "n", "\x1B", "x", leave, "y"}) {
            run.Send(key);
            run.Settle(120);
        }
        EXPECT_EQ(std::count(run.output.begin() + static_cast<long>(shown), run.output.end(), '\a'), 7);
        run.Send("\x1B");
        run.Settle(120);
        run.Send(leave);
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_NE(run.output.find("hueza: left at the size notice; the target file was not written.\r\n"),
                  std::string::npos);
        EXPECT_EQ(e.h.ReadFile("QK98.COM"), before);
        EXPECT_TRUE(run.TerminalRestored());
        EXPECT_TRUE(run.vt.CursorVisible());
    }
}

}  // namespace
}  // namespace hueza::test
