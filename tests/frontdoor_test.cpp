// The host's command line: help, version, unknown options, files named with a dash, and the
// English reason beside the PC-98's own lines when the start-up refuses a target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Fixture.h"
#include "Harness.h"
#include "PlainRun.h"
#include "Pty.h"
#include "Texts.h"
#include "frontdoor/CommandLine.h"

namespace hueza::test {
namespace {

// Counts newline characters, so an unterminated last line is not counted: "a\nb" gives 1. An error
// that must count as 1 here therefore has to end its line, and hold no second one.
size_t Lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(CommandLine, OptionsModesAndFilesAreToldApart) {
    // In a row with refused set, mode and files are not compared, because the loop moves on after
    // checking the error. The Mode::Edit and empty list in those rows claim nothing about what the
    // parser returns.
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        std::vector<std::string> files;
        bool refused;
    };
    // The rows pair up near misses. The first -- ends the options, so {"--", "--", "-h"} leaves
    // "--" and "-h" as files. A lone - is an operand after --export, --apply or --diff, but is
    // refused when no mode is given.
    const Case cases[] = {
        {{}, Mode::Edit, {}, false},
        {{"A.COM"}, Mode::Edit, {"A.COM"}, false},
        {{"A", "B"}, Mode::Edit, {"A", "B"}, false},  // the program itself refuses two
        {{"-h"}, Mode::Help, {}, false},
        {{"X", "--help"}, Mode::Help, {"X"}, false},
        {{"-V"}, Mode::Version, {}, false},
        {{"--version", "--version"}, Mode::Version, {}, false},
        {{"--", "-x"}, Mode::Edit, {"-x"}, false},
        {{"--", "--", "-h"}, Mode::Edit, {"--", "-h"}, false},
        {{"./-x"}, Mode::Edit, {"./-x"}, false},
        {{"-x"}, Mode::Edit, {}, true},
        {{"-"}, Mode::Edit, {}, true},
        {{"--helpx"}, Mode::Edit, {}, true},
        {{"-hV"}, Mode::Edit, {}, true},
        {{"--help=1"}, Mode::Edit, {}, true},
        {{"--help", "--version"}, Mode::Edit, {}, true},
        {{"A", "-x", "--"}, Mode::Edit, {}, true},
        {{"--print", "A"}, Mode::Print, {"A"}, false},
        {{"A", "--json", "--print"}, Mode::Print, {"A"}, false},
        {{"--export", "A", "-"}, Mode::Export, {"A", "-"}, false},
        {{"--export", "--force", "A"}, Mode::Export, {"A"}, false},
        {{"--apply", "--dry-run", "-", "--", "-B"}, Mode::Apply, {"-", "-B"}, false},
        {{"--diff", "A", "B"}, Mode::Diff, {"A", "B"}, false},
        {{"--print"}, Mode::Edit, {}, true},
        {{"--print", "A", "B"}, Mode::Edit, {}, true},
        {{"--export", "A", "B", "C"}, Mode::Edit, {}, true},
        {{"--apply", "A"}, Mode::Edit, {}, true},
        {{"--diff", "A", "-"}, Mode::Diff, {"A", "-"}, false},  // refused when it reads the file
        {{"--json", "A"}, Mode::Edit, {}, true},
        {{"--print", "--force", "A"}, Mode::Edit, {}, true},
        {{"--print", "--diff", "A", "B"}, Mode::Edit, {}, true},
        {{"--print=A"}, Mode::Edit, {}, true},
        {{"--demo"}, Mode::Demo, {}, false},
        {{"--demo", "A"}, Mode::Edit, {}, true},
        {{"--demo", "--print", "A"}, Mode::Edit, {}, true},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        // A refusal is recognised by a non-empty error text, so the parser has to leave error
        // empty for each accepted row.
        EXPECT_EQ(!line.error.empty(), c.refused) << shown << ": " << line.error;
        if (c.refused) {
            EXPECT_TRUE(line.error.starts_with("hueza: ")) << shown;
            EXPECT_EQ(Lines(line.error), 1u) << shown;
            continue;
        }
        EXPECT_EQ(line.mode, c.mode) << shown;
        EXPECT_EQ(line.files, c.files) << shown;
    }
}

// A mode given too few operands names what it takes; too many, the first it does not take.
TEST(CommandLine, OperandsAModeDoesNotTakeAreNamed) {
    // This tail ends in the newline, so each expected error below is one complete line.
    const std::string usage = " (hueza --help shows the usage)\n";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The first operand past the mode's limit is quoted and the rest are counted: --apply takes
    // two, so of A B C D the error names 'C' "and 1 more". The ESC byte in the --diff row has to
    // come out as the four characters \x1B, not as a raw control byte.
    const Case cases[] = {
        {{"--print", "A", "B"}, "hueza: --print takes FILE; 'B' is one too many" + usage},
        {{"--export", "A", "B", "C"}, "hueza: --export takes FILE [OUT]; 'C' is one too many" + usage},
        {{"--apply", "A", "B", "C", "D"}, "hueza: --apply takes CFG FILE; 'C' and 1 more are too many" + usage},
        {{"--diff", "A", "B", "\x1B[C"}, "hueza: --diff takes FILE1 FILE2; '\\x1B[C' is one too many" + usage},
        {{"--apply", "A"}, "hueza: --apply takes CFG FILE" + usage},
        {{"--print"}, "hueza: --print takes FILE" + usage},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.args).error, c.error) << ::testing::PrintToString(c.args);
}

TEST(FrontDoor, HelpAndVersionGoToStandardOutputWithStatus0) {
    Harness h;
    for (const std::string option : {"-h", "--help"}) {
        const Ran ran = RunPlain({option}, h.dir);
        EXPECT_EQ(ran.code, 0) << option;
        EXPECT_TRUE(ran.out.starts_with("Usage: hueza [FILE]\n")) << ran.out;
        EXPECT_NE(ran.out.find("man hueza"), std::string::npos);
        EXPECT_NE(ran.out.find("Esc"), std::string::npos);
        EXPECT_EQ(ran.err, "");
        // Walks the help text newline by newline. end - start is the line's length in bytes
        // without its newline, so a line of 79 passes and one of 80 fails.
        for (size_t start = 0, end; (end = ran.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 79u) << ran.out.substr(start, end - start);
    }
    for (const std::string option : {"-V", "--version"}) {
        // The operand names a file that does not exist; status 0 and an empty standard error show
        // that the version is answered without needing a target.
        const Ran ran = RunPlain({option, "NOT-THERE"}, h.dir);
        EXPECT_EQ(ran.code, 0) << option;
        // HUEZA_VERSION is joined to its neighbours as adjacent string literals, so the build has
        // to define it as a quoted string.
        EXPECT_EQ(ran.out, "hueza " HUEZA_VERSION "\nedits the settings of QK98.COM 2.42, the PC-98 file manager\n");
        EXPECT_EQ(ran.err, "");
    }
}

TEST(FrontDoor, AnUnknownOptionIsOneEnglishLineOnStandardErrorWithStatus2) {
    DemoHarness h;
    for (const std::string option : {"-x", "--colour", "-"}) {
        // A usable target comes first on the command line, so the option after it is the one thing
        // left to refuse.
        const Ran ran = RunPlain({"QK98.COM", option}, h.dir);
        EXPECT_EQ(ran.code, 2) << option;
        EXPECT_EQ(ran.out, "") << option;  // nothing of the program: no PC-98 screen, no Japanese
        EXPECT_EQ(ran.err, "hueza: unknown option '" + option + "'; a file of that name is given as ./" + option +
                               " or after -- (hueza --help shows the usage)\n");
    }
}

TEST(FrontDoor, AFileWhoseNameBeginsWithADashIsOpenedAfterDashDashOrAsDotSlash) {
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("-x"));
    // Both spellings have to reach the same file, "-x" in the harness directory, which is also the
    // working directory of the run.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--", "-x"}, {"./-x"}}) {
        PtyRun run(args, h.dir);
        // The Frame row belongs to the editor's screen, so seeing it proves that the target was
        // accepted and not taken for an option.
        ASSERT_TRUE(run.WaitForText(4, "Frame")) << args.back();
        run.Send("\x1B");
        // The answer is sent after the question is on the screen, so that "n" is read as the reply
        // to it and not as a key for the editor.
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("n");
        EXPECT_EQ(run.Finish(), 0);
    }
}

// Standard input, output or error closed: each is /dev/null, so the editor ends as on an input
// that ended (or, with the screen's output closed, as on an output that is no terminal), and no
// pipe or file of HUEZA's own becomes the keyboard or the screen.
TEST(FrontDoor, ClosedStandardDescriptorsActAsDevNull) {
    DemoHarness h;
    const std::vector<uint8_t> before = h.ReadFile("QK98.COM");
    for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0}, {0, 1}, {1, 0}, {0, 2}, {0, 1, 2}}) {
        std::string which;
        for (int fd : closed) which += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + which);
        // Decides which ending is expected: with descriptor 1 closed the program has no terminal
        // to draw on, otherwise it starts and then finds no keyboard input.
        const bool outputClosed = std::find(closed.begin(), closed.end(), 1) != closed.end();
        int master = -1, slave = -1;
        // A new pseudo-terminal has no useful size of its own, so 25 rows of 80 columns are set
        // before the program can ask for it.
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit on failure, so it does not run the test program's
            // exit handlers. 126 and 127 cannot be mistaken for the 1 or 2 expected below.
            if (::chdir(h.dir.c_str()) != 0) ::_exit(126);
            ::close(master);
            ::dup2(slave, 3);  // kept apart while the standard ones are closed
            // Each standard descriptor is either closed or made a copy of the terminal parked at
            // 3. For {0, 2}, the program starts with just 1 open among the three.
            for (int fd = 0; fd <= 2; ++fd) {
                if (std::find(closed.begin(), closed.end(), fd) != closed.end()) {
                    ::close(fd);
                } else {
                    ::dup2(3, fd);
                }
            }
            ::close(3);
            ::execl(HUEZA_BINARY, HUEZA_BINARY, "QK98.COM", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(slave);
        std::string got;
        char buffer[4096];
        // Collects output until the terminal reports its end or stays silent for 5 seconds. The
        // parent has closed its own slave end above; while that stayed open, the end of the
        // child's output would not show up here.
        for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
            const ssize_t n = ::read(master, buffer, sizeof(buffer));
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        ::close(master);
        int status = 0;
        pid_t done = 0;
        // Polls for up to 500 steps of 10 ms, about 5 seconds. done stays 0 while the child is
        // still running, which keeps a hanging program from hanging the test.
        for (int waited = 0; (done = ::waitpid(pid, &status, WNOHANG)) == 0 && waited < 500; ++waited) ::usleep(10000);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The child has been killed and reaped by now, so its status says nothing about the
            // program. The failure is recorded and the next set of descriptors is tried.
            ADD_FAILURE() << "still running after 5 s";
            continue;
        }
        // Status 2 is the refusal of an output that is no terminal, 1 the end of the keyboard
        // input. A child ended by a signal fails WIFEXITED and so matches neither.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (outputClosed ? 2 : 1));
        // The reason goes to standard error, so it can be looked for only where descriptor 2 was
        // left on the terminal.
        if (std::find(closed.begin(), closed.end(), 2) == closed.end()) {
            EXPECT_NE(got.find(outputClosed ? "standard output is not a terminal" : "the keyboard input ended"),
                      std::string::npos)
                << got;
        }
        EXPECT_EQ(h.ReadFile("QK98.COM"), before);
    }
}

TEST(FrontDoor, ARefusedTargetIsNamedInEnglishOnStandardErrorBesideThePc98Lines) {
    Harness h;
    // The expected lines contain the working directory, so symbolic links in the harness path are
    // resolved first; otherwise the same directory could be spelled in two ways.
    const std::string dir = std::filesystem::canonical(h.dir).string();
    const std::string hint = " (give the path of the file manager's program file)\n";
    std::filesystem::create_directory(h.Path("DIR"));
    ::mkfifo(h.Path("FIFO").c_str(), 0644);
    // One byte below the 3500 that the expected message asks for, to test the limit itself.
    TargetFixture(3499).WriteTo(h.Path("SHORT.COM"));
    // These two are complete demo targets apart from the signature, so the refusal can come from
    // nothing but the version text. 2.41 can be read as a version and is quoted in the message;
    // 2.4x cannot.
    TargetFixture::Demo().Raw(4, "QK98.COM 2.41 ").WriteTo(h.Path("OLD.COM"));
    TargetFixture::Demo().Raw(4, "QK98.COM 2.4x ").WriteTo(h.Path("OTHER.COM"));  // no version to name
    struct Case {
        std::vector<std::string> args;
        std::string pc98, english;
    };
    // The message names the first part of the path that fails: for DIR/sub/Q.COM, DIR exists, so
    // DIR/sub is reported and not the file. In the lookup failures a relative name is followed by
    // "in" and the working directory, while an absolute one stands alone.
    const Case cases[] = {
        {{},
         text::utf8::WrongFileName,
         "hueza: QK98.COM: no such file in " + dir +
             " (give the path of the file manager's program file, or try hueza --demo)\n"},
        {{"sub/Q.COM"}, text::utf8::WrongFileName, "hueza: sub: no such directory in " + dir + hint},
        {{"DIR/sub/Q.COM"}, text::utf8::WrongFileName, "hueza: DIR/sub: no such directory in " + dir + hint},
        {{dir + "/sub/Q.COM"}, text::utf8::WrongFileName, "hueza: " + dir + "/sub: no such directory" + hint},
        {{"SHORT.COM/Q.COM"}, text::utf8::WrongFileName, "hueza: SHORT.COM: not a directory in " + dir + hint},
        {{"DIR/Q.COM"}, text::utf8::WrongFileName, "hueza: DIR/Q.COM: no such file in " + dir + hint},
        {{dir + "/NONE"}, text::utf8::WrongFileName, "hueza: " + dir + "/NONE: no such file" + hint},
        {{"DIR"}, text::utf8::WrongFileName, "hueza: DIR: is a directory" + hint},
        {{"SHORT.COM"},
         text::utf8::WrongVersion,
         "hueza: SHORT.COM: too short to be the program file of QK98.COM 2.42 (3499 bytes, not 3500 or more)\n"},
        {{"OLD.COM"},
         text::utf8::WrongVersion,
         "hueza: OLD.COM: not the program file of QK98.COM 2.42 (it carries QK98.COM 2.41, not 2.42)\n"},
        {{"OTHER.COM"},
         text::utf8::WrongVersion,
         "hueza: OTHER.COM: not the program file of QK98.COM 2.42 (it does not carry \"QK98.COM 2.42\")\n"},
        // A name is shown escaped, never sent to the terminal as it is.
        {{"\x1B]0;t\x07.COM"}, text::utf8::WrongFileName, "hueza: \\x1B]0;t\\x07.COM: no such file in " + dir + hint},
        {{""}, text::utf8::WrongFileName, "hueza: \"\": the name is empty" + hint},
        {{"FIFO"}, text::utf8::WrongFileName, "hueza: FIFO: is not a plain file\n"},
        {{"A", "B"},
         text::utf8::WrongParameterCount,
         "hueza: 2 files given; HUEZA edits one FILE (hueza --help shows the usage)\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = RunPlain(c.args, h.dir);
        EXPECT_EQ(ran.code, 1);
        EXPECT_NE(ran.out.find(c.pc98), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find(text::utf8::Usage), std::string::npos);
        // The two reports must stay on separate streams: the PC-98 lines on standard output, the
        // English reason on standard error. A caller that captures one does not get the other
        // mixed in.
        EXPECT_EQ(ran.out.find("hueza:"), std::string::npos);
        // Compared whole, so an additional line on standard error fails the case too.
        EXPECT_EQ(ran.err, c.english);
    }
    // In a terminal the line comes last, once the terminal is given back: its newline is a CR LF
    // again, where the raw terminal would have moved down only.
    PtyRun run({"OLD.COM"}, h.dir);
    // Finish is called before the output is examined, because the line under test is written at
    // the very end of the run.
    EXPECT_EQ(run.Finish(), 1);
    const std::string expected =
        "hueza: OLD.COM: not the program file of QK98.COM 2.42 (it carries QK98.COM 2.41, not 2.42)\r\n";
    EXPECT_TRUE(run.output.ends_with(expected)) << run.output;
    EXPECT_NE(run.output.find(text::utf8::WrongVersion), std::string::npos);
    EXPECT_TRUE(run.TerminalRestored());
}

// Root's open does not look at the permission bits, so the reason cannot come from whether an
// open works: a read-only target and one that is no plain file get their line whoever runs HUEZA.
TEST(FrontDoor, EveryRefusalAtTheStartHasItsEnglishLineAsRootAndAsNobody) {
    Harness h;
    ::chmod(h.dir.c_str(), 0755);  // nobody may look in
    TargetFixture::Demo().WriteTo(h.Path("RO.COM"));
    ::chmod(h.Path("RO.COM").c_str(), 0444);
    // The mode given to mkfifo is reduced by the umask, for example 0666 to 0644 under 022, which
    // is why the chmod after it sets the bits again.
    ASSERT_EQ(::mkfifo(h.Path("FIFO").c_str(), 0666), 0);
    ::chmod(h.Path("FIFO").c_str(), 0666);  // writable by anyone: the refusal is for what it is
    // The cases run as nobody depend on this account. Asking for it first makes a system without
    // it fail here, with a clear cause.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char* file;
        bool asNobody;
        std::string english;
    };
    // RO.COM gives a different line for each user: the test's user, who made the file, is told how
    // to change its mode, while nobody gets the system's own error text. The FIFO's line is the
    // same for both, since it is refused for its kind and not for its permissions.
    const Case cases[] = {
        {"RO.COM", false,
         "hueza: RO.COM: is read-only; HUEZA saves into it, so it needs write permission (chmod u+w RO.COM)\n"},
        {"RO.COM", true, "hueza: RO.COM: cannot be opened for reading and writing: Permission denied\n"},
        {"FIFO", false, "hueza: FIFO: is not a plain file\n"},
        {"FIFO", true, "hueza: FIFO: is not a plain file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.asNobody ? " as nobody" : " as the test's user"));
        const Ran ran = RunPlain({c.file}, h.dir, {.asNobody = c.asNobody});
        EXPECT_EQ(ran.code, 1);
        EXPECT_NE(ran.out.find(text::utf8::WrongFileName), std::string::npos);
        EXPECT_EQ(ran.err, c.english);
    }
}

// The editor's screen only fills a file or a pipe: it says so at once and names the modes that
// work without one. A pipe as standard input, with a terminal for the screen, still edits.
TEST(FrontDoor, TheEditorRefusesAnOutputThatIsNotATerminalButTakesKeysFromAPipe) {
    DemoHarness h;
    // The target is good and a key is waiting, but standard output is captured and so is no
    // terminal. That alone has to cause the refusal.
    const Ran ran = RunPlain({"QK98.COM"}, h.dir, {.in = "\x1B"});
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err,
              "hueza: standard output is not a terminal, which the editor needs; without a screen, use --print, "
              "--export, --apply or --diff (hueza --help)\n");

    // For the second half the screen and the keyboard are separate: the pseudo-terminal takes the
    // output, and the pipe carries the keys from keys[1] to keys[0].
    int master = -1, slave = -1, keys[2] = {-1, -1};
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(::pipe(keys), 0);
    const pid_t pid = ::fork();
    // The child closes its copy of the pipe's write end. If it kept that copy, the program would
    // itself count as a writer and would not see the input end when the test closes its side.
    if (pid == 0) {
        ::dup2(keys[0], 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(keys[1]);
        ::close(master);
        if (::chdir(h.dir.c_str()) != 0) ::_exit(126);
        ::execl(HUEZA_BINARY, HUEZA_BINARY, "QK98.COM", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(keys[0]);
    ::close(slave);
    // The same 24 by 80 as the terminal's size above; with another size the drawn rows would land
    // elsewhere than Row looks for them.
    VtScreen vt(24, 80);
    // Feeds the program's output to the screen model for about the given time. It also keeps the
    // terminal drained, so the program cannot block on a full buffer while the test waits.
    auto pump = [&](int ms) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             std::chrono::steady_clock::now() < end;) {
            pollfd p{master, POLLIN, 0};
            // Waiting in slices of 20 ms brings the loop back to its deadline even when no output
            // arrives.
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof(buffer));
            if (n <= 0) return;
            vt.Feed(std::string(buffer, static_cast<size_t>(n)));
        }
    };
    pump(500);
    EXPECT_NE(vt.Row(4).find("Frame           :  7"), std::string::npos);
    // A lone ESC byte is also how the sequences of the cursor keys begin. The pause before "n"
    // keeps the two apart, so that they are not read as one key, and gives the question time to
    // appear.
    ASSERT_EQ(::write(keys[1], "\x1B", 1), 1);
    pump(200);
    ASSERT_EQ(::write(keys[1], "n", 1), 1);
    pump(300);
    ::close(keys[1]);
    int status = 0;
    // Polls for the exit and goes on reading the terminal in between, since the program may still
    // be writing its last lines.
    for (int tries = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++tries) {
        if (tries == 100) ::kill(pid, SIGKILL);  // still there after 2 s: fail, do not hang
        pump(20);
    }
    // A child that had to be killed ended by a signal, so WIFEXITED is false and the test fails
    // here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(vt.Row(2).find(text::utf8::NotSaved), std::string::npos);
    ::close(master);
}

// The build's demo target, beside the program as the package's is beside /usr/bin/hueza.
std::vector<uint8_t> DemoOriginal(long long& modified) {
    const std::string path = std::filesystem::path(HUEZA_BINARY).parent_path() / "demo" / "QK98.COM";
    // The raw tick count is meant for comparison with other last_write_time values, not as a date.
    // This overload throws if the demo file is missing, so a bad build shows up before anything is
    // read.
    modified = std::filesystem::last_write_time(path).time_since_epoch().count();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FrontDoor, TheDemoEditsAFreshCopyInANewFolderNamedOnStandardError) {
    Harness h;
    long long originalTime = 0;
    const std::vector<uint8_t> original = DemoOriginal(originalTime);
    // 3500 is the smallest length accepted for a target, and it also keeps the byte changed
    // further down within the vector.
    ASSERT_GE(original.size(), 3500u);
    std::vector<std::string> folders;
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Esc Y" : "Esc N");
        // TMPDIR points into the harness directory, so the demo's new folder is created there and
        // its path can be predicted up to the part after "hueza-demo.".
        PtyRun run({"--demo"}, h.dir, {"COLORTERM=truecolor", "TMPDIR=" + h.dir});
        ASSERT_TRUE(run.WaitForText(4, "Frame           :  7"));
        // The sequence for cursor left, which steps Frame down from 7 to 6. Both runs make this
        // change; the answer to the question decides whether it reaches the copy.
        run.Send("\x1B[D");
        ASSERT_TRUE(run.WaitForText(4, "Frame           :  6"));
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, text::utf8::SaveQuestion));
        run.Send(save ? "y" : "n");
        EXPECT_EQ(run.Finish(), 0);
        // Searched from the end because the output also holds everything that was drawn on the
        // screen before the closing line.
        const size_t at = run.output.rfind("hueza: the demo edited a copy, " + h.dir + "/hueza-demo.");
        ASSERT_NE(at, std::string::npos) << run.output;
        const size_t start = run.output.find('/', at);
        // The words before the path contain no slash, so the first one found starts the path, and
        // the carriage return of the line's CR LF ends it.
        const std::string copy = run.output.substr(start, run.output.find('\r', start) - start);
        ASSERT_TRUE(copy.ends_with("/QK98.COM")) << copy;
        folders.push_back(copy.substr(0, copy.rfind('/')));
        std::ifstream in(copy, std::ios::binary);
        std::vector<uint8_t> edited{std::istreambuf_iterator<char>(in), {}};
        // Each run starts from the original, and only the copy takes the save.
        std::vector<uint8_t> expected = original;
        // Positions count from 1, so byte 3394 is index 3393. The value is in the low seven bits
        // and the top bit is carried over: 0x87 would become 0x86, and 0x07 would become 0x06.
        if (save) expected.at(3394 - 1) = (original.at(3394 - 1) & 0x80) | 6;  // Frame's byte
        EXPECT_EQ(edited, expected);
        // The copy has the original's time stamp after both answers, so a save must put the stamp
        // back after writing.
        EXPECT_EQ(std::filesystem::last_write_time(copy).time_since_epoch().count(), originalTime);
        long long nowTime = 0;
        // Reads the packaged demo again after each run: neither its bytes nor its stamp may have
        // changed, whichever answer was given.
        EXPECT_EQ(DemoOriginal(nowTime), original);
        EXPECT_EQ(nowTime, originalTime);
        EXPECT_TRUE(run.TerminalRestored());
    }
    // The second run must not reuse the first one's folder, or it could start from a copy that was
    // already edited.
    EXPECT_NE(folders[0], folders[1]);
    // Files are not its operands.
    const Ran ran = RunPlain({"--demo", "QK98.COM"}, h.dir);
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err, "hueza: --demo takes no FILE; 'QK98.COM' is one too many (hueza --help shows the usage)\n");
}

// The demo's closing line names what [F] wrote beside the copy, so a newcomer finds the QK.CFG too.
TEST(FrontDoor, TheDemosClosingLineNamesTheQkCfgThatFWrote) {
    Harness h;
    PtyRun run({"--demo"}, h.dir, {"COLORTERM=truecolor", "TMPDIR=" + h.dir});
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  7"));
    // The export comes before Esc, while the editor is still taking commands. The save is then
    // declined, which shows that the closing line reports QK.CFG even when the copy itself was not
    // changed.
    ASSERT_TRUE(run.Export());
    run.Send("\x1B");
    ASSERT_TRUE(run.WaitForText(17, text::utf8::SaveQuestion));
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
    const size_t at = run.output.rfind("hueza: the demo edited a copy, " + h.dir + "/hueza-demo.");
    ASSERT_NE(at, std::string::npos) << run.output;
    const size_t start = run.output.find('/', at);
    // Here the path ends at the semicolon, because the line goes on with what [F] wrote.
    const std::string copy = run.output.substr(start, run.output.find(';', start) - start);
    const std::string folder = copy.substr(0, copy.rfind('/'));
    // The comparison runs from the closing line to the end of the output, so nothing may follow
    // it. Both paths are built from one folder, which ties QK.CFG to the place of the copy.
    EXPECT_EQ(run.output.substr(at),
              "hueza: the demo edited a copy, " + folder + "/QK98.COM; [F] wrote " + folder + "/QK.CFG\r\n");
    // The line by itself would not prove that the export worked, so the file it names has to exist
    // as well.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/QK.CFG"));
}

}  // namespace
}  // namespace hueza::test
