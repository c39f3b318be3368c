// What only POSIX has: the terminal's modes and the questions it is asked at the start, and the
// signals that give the terminal back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "Harness.h"
#include "platform/posix/Terminal.h"
#include "platform/posix/TerminalSignals.h"

namespace hueza::test {
namespace {

volatile sig_atomic_t handedOn = 0;

// A handler found at the start (a sanitizer's, a debugger's) gets an ending signal once the
// terminal is given back; while one start holds the signals a second is refused.
TEST(TerminalSignals, GiveTheTerminalBackThenHandTheSignalToTheHandlerFoundAtTheStart) {
    struct sigaction found {
    }, before{};
    found.sa_handler = [](int) { handedOn = 1; };
    sigemptyset(&found.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &found, &before), 0);
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const termios modes{};
    {
        TerminalSignals signals;
        ASSERT_TRUE(signals.Start(0, output[1], modes, modes, false));
        TerminalSignals second;
        EXPECT_FALSE(second.Start(0, output[1], modes, modes, false));
        ASSERT_TRUE(signals.SetRestore("the last screen"));
        ::raise(SIGUSR2);
        EXPECT_EQ(handedOn, 1);
        char given[64] = {};
        EXPECT_EQ(std::string(given, static_cast<size_t>(::read(output[0], given, sizeof(given)))), "the last screen");
    }
    struct sigaction now {};
    ::sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, found.sa_handler);  // and after the stop it is the one in place
    TerminalSignals again;
    EXPECT_TRUE(again.Start(0, output[1], modes, modes, false));
    again.Stop();
    ::sigaction(SIGUSR2, &before, nullptr);
    ::close(output[0]);
    ::close(output[1]);
}

// The start-up question about the background goes to the terminal only when the replies can come
// back as input: with standard input not a terminal they would land on the shell's command line.
TEST(Terminal, AsksTheTerminalNothingWhenStandardInputIsNotOne) {
    const char* colorterm = std::getenv("COLORTERM");
    const std::string kept = colorterm != nullptr ? colorterm : "";
    ::setenv("COLORTERM", "truecolor", 1);
    for (const bool inputIsTerminal : {false, true}) {
        SCOPED_TRACE(inputIsTerminal ? "input a terminal" : "input a pipe");
        int master = -1, slave = -1, pipe[2] = {-1, -1};
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::pipe(pipe), 0);
        {
            Machine machine;
            Terminal terminal(machine, inputIsTerminal ? slave : pipe[0], slave);
            terminal.Start();
            for (char c : std::string("\x1B[2J")) machine.Text().Out(static_cast<uint8_t>(c));
            terminal.Flush();
            terminal.Finish();
        }
        std::string sent;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof(buffer))) > 0;) sent.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(sent.find("\x1B]11;?") != std::string::npos, inputIsTerminal);
        EXPECT_EQ(sent.find("\x1B[c") != std::string::npos, inputIsTerminal);
        for (int fd : {master, slave, pipe[0], pipe[1]}) ::close(fd);
    }
    if (colorterm != nullptr) {
        ::setenv("COLORTERM", kept.c_str(), 1);
    } else {
        ::unsetenv("COLORTERM");
    }
}

}  // namespace
}  // namespace hueza::test
