/*
 * Shows the machine's screen on a POSIX terminal and turns typed bytes into keys for it. Start
 * saves the terminal's settings, installs signal handlers and enters raw mode; WaitForKeys flushes
 * output and blocks until a key is decoded; Finish undoes the set-up, and the destructor calls it
 * if still needed. Output is a stream of lines until the program clears the screen, and rendered
 * frames from then on. What a signal handler needs is mirrored in file-level variables, which have
 * room for one started Terminal at a time.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/Glyphs.h"

namespace hueza {

namespace {

// What a signal handler needs to give the terminal back; written only outside handlers.
volatile sig_atomic_t resized = 0;
int handlerInput = 0, handlerOutput = 1;
volatile sig_atomic_t rawActive = 0;
termios handlerSaved{};
char restoreBytes[96];
volatile sig_atomic_t restoreLength = 0;

constexpr int FatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[sizeof(FatalSignals) / sizeof(FatalSignals[0])];
struct sigaction previousWinch;

// A signal can interrupt any code, so this works from values prepared beforehand. Raising the
// signal again under its default action lets the process end with that signal's own status.
void OnFatalSignal(int sig) {
    if (restoreLength > 0) {
        const ssize_t ignored = ::write(handlerOutput, restoreBytes, static_cast<size_t>(restoreLength));
        (void)ignored;
    }
    if (rawActive) ::tcsetattr(handlerInput, TCSANOW, &handlerSaved);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void OnResize(int) { resized = 1; }

long NowMs() {
    // The monotonic clock keeps the escape timeout right when the wall clock is set.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Terminal::Terminal(Machine& machine, int inputFd, int outputFd)
    : machine_(machine), in_(inputFd), out_(outputFd),
      renderer_(DepthFromEnvironment(std::getenv("COLORTERM"))) {}

Terminal::~Terminal() {
    if (started_) Finish();
}

void Terminal::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that has gone away takes nothing more
        done += static_cast<size_t>(n);
    }
}

void Terminal::EnterRawMode() {
    if (!inputIsTty_ || raw_) return;
    // The changes go into a copy: saved_ keeps the user's settings for LeaveRawMode and for
    // entering again after a child.
    termios t = saved_;
    // Every key reaches the program: no line editing, no echo, no signals (Ctrl+C is STOP),
    // no flow control (Ctrl+S steps down), Enter as CR, output as it is sent.
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
    t.c_oflag &= static_cast<tcflag_t>(~ONLCR);  // the program ends its lines with CR LF itself
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(in_, TCSANOW, &t);
    raw_ = true;
    rawActive = 1;
}

void Terminal::LeaveRawMode() {
    if (!raw_) return;
    ::tcsetattr(in_, TCSANOW, &saved_);
    raw_ = false;
    rawActive = 0;
}

void Terminal::Start() {
    if (started_) return;
    inputIsTty_ = ::isatty(in_) == 1;
    outputIsTty_ = ::isatty(out_) == 1;
    if (inputIsTty_ && ::tcgetattr(in_, &saved_) != 0) inputIsTty_ = false;
    // The handler's data is filled in before the handler is installed, so a signal right after
    // sigaction finds it ready.
    handlerInput = in_;
    handlerOutput = out_;
    handlerSaved = saved_;
    restoreLength = 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnFatalSignal;
    for (size_t i = 0; i < sizeof(FatalSignals) / sizeof(FatalSignals[0]); ++i)
        ::sigaction(FatalSignals[i], &sa, &previous[i]);
    sa.sa_handler = OnResize;
    ::sigaction(SIGWINCH, &sa, &previousWinch);
    EnterRawMode();
    machine_.lineSink = [this](uint8_t b) { lineOutput_ += static_cast<char>(b); };
    started_ = true;
}

bool Terminal::SizeFits() {
    if (!outputIsTty_) return true;
    winsize ws{};
    // A terminal that cannot tell its size, or says 0 columns, is drawn on anyway.
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return true;
    if (ws.ws_col >= ScreenColumns && ws.ws_row >= ScreenRows) return true;
    if (!notice_) {
        Send("\x1B[0m\x1B[H\x1B[2J\x1B[?25lHUEZA needs a terminal of at least 80 x 25; this one is " +
             std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + ".\r\nEnlarge it to go on.");
        notice_ = true;
    }
    return false;
}

void Terminal::UpdateRestoreSequence() {
    std::string s;
    // Outside screen mode the string stays empty and nothing is restored. Inside it, content down
    // to row 12 gives ESC[12;1H and CR LF, so the prompt lands on row 13.
    if (screenMode_) {
        int last = 0;  // the last row that holds anything, so the shell prompt comes below it
        for (int row = 1; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenColumns; ++col) {
                const Machine::Cell& c = machine_.At(col - 1, row - 1);
                if (c.code != 0x20 || (c.attr & 0x04)) last = row;
            }
        // CAN first: a signal may have cut an escape sequence short.
        s = "\x18\x1B[0m\x1B[" + std::to_string(last < 1 ? 1 : last) + ";1H\r\n\x1B[?25h";
        if (notice_) s = "\x18\x1B[0m\x1B[H\x1B[2J\x1B[?25h";
    }
    // Length 0 while the bytes change: a signal in between sends nothing, not a half-replaced
    // sequence.
    restoreLength = 0;
    std::memcpy(restoreBytes, s.data(), std::min(s.size(), sizeof(restoreBytes)));
    restoreLength = static_cast<sig_atomic_t>(std::min(s.size(), sizeof(restoreBytes)));
}

void Terminal::Flush() {
    if (!lineOutput_.empty()) {
        Send(SjisToUtf8(lineOutput_));
        lineOutput_.clear();
        bellsSent_ = machine_.bells;  // the stream carried its own bells
    }
    const bool entering = machine_.cleared && !screenMode_;
    if (entering) {
        screenMode_ = true;
        renderer_.Invalidate();
    }
    if (screenMode_) {
        UpdateRestoreSequence();  // before any byte of this frame goes out
        if (entering) Send("\x1B[?25l\x1B[H\x1B[2J");
        if (SizeFits()) {
            if (notice_) {
                notice_ = false;
                renderer_.Invalidate();
                Send("\x1B[0m\x1B[H\x1B[2J");
            }
            Send(renderer_.Frame(machine_));
        } else {
            // This frame was not sent, so the next one that fits must not build on what the
            // terminal showed before.
            renderer_.Invalidate();
        }
    }
    // At most two bells sound per flush, yet the counter catches up fully: five new ones give two
    // now and none later.
    for (int i = 0; bellsSent_ != machine_.bells; ++bellsSent_, ++i)
        if (i < 2) Send("\a");
}

void Terminal::WaitForKeys(Machine& machine) {
    Flush();
    for (;;) {
        std::vector<PcKey> keys;
        long now = NowMs();
        decoder_.Tick(now, keys);
        if (keys.empty()) {
            pollfd p{in_, POLLIN, 0};
            // A pending escape limits the wait, so that Tick can settle it on the next round; a
            // negative value makes poll wait without limit.
            const long wait = decoder_.MsUntilExpiry(now);
            const int rc = ::poll(&p, 1, wait < 0 ? -1 : static_cast<int>(wait));
            if (rc < 0) {
                if (errno != EINTR) throw InputEnded{};
                // poll was interrupted by the resize. With notice_ cleared, a terminal still too
                // small gets the message again with its new size.
                if (resized) {
                    resized = 0;
                    renderer_.Invalidate();
                    notice_ = false;
                    Flush();
                }
                continue;
            }
            if (rc == 0) continue;
            uint8_t buffer[256];
            const ssize_t n = ::read(in_, buffer, sizeof(buffer));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            now = NowMs();
            if (n <= 0) {
                // At end of input the time is moved past the escape timeout, so a pending ESC
                // still comes out as a key; InputEnded is thrown when nothing was pending.
                decoder_.Tick(now + KeyDecoder::EscapeTimeoutMs, keys);
                if (keys.empty()) throw InputEnded{};
            }
            for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now, keys);
            if (decoder_.TakeRefused() > 0) Send("\a");
        }
        // An unfinished or refused sequence gives no key, so the wait goes on.
        if (keys.empty()) continue;
        machine.keyboard.insert(machine.keyboard.end(), keys.begin(), keys.end());
        return;
    }
}

void Terminal::BeforeChild() {
    Flush();
    if (screenMode_) {
        // The machine counts from 0, the terminal from 1: row 24, column 0 becomes 25;1H.
        Send("\x1B[0m\x1B[" + std::to_string(machine_.cursorRow + 1) + ";" +
             std::to_string(machine_.cursorColumn + 1) + "H\x1B[?25h");
    }
    LeaveRawMode();
}

void Terminal::AfterChild() {
    EnterRawMode();
    // What the child left stays until the program clears the screen again.
    screenMode_ = false;
    // With cleared and screenMode_ both off, Flush draws no frame until the next clear, and the
    // restore sequence made below is empty, so a signal leaves the child's output alone.
    machine_.cleared = false;
    renderer_.Invalidate();
    UpdateRestoreSequence();
    bellsSent_ = machine_.bells;
}

void Terminal::Finish() {
    if (!started_) return;
    Flush();
    if (restoreLength > 0) Send(std::string(restoreBytes, static_cast<size_t>(restoreLength)));
    // Already sent, so a signal from here on must not send it a second time.
    restoreLength = 0;
    LeaveRawMode();
    for (size_t i = 0; i < sizeof(FatalSignals) / sizeof(FatalSignals[0]); ++i)
        ::sigaction(FatalSignals[i], &previous[i], nullptr);
    ::sigaction(SIGWINCH, &previousWinch, nullptr);
    // The sink captured this and must not be called once the Terminal is gone.
    machine_.lineSink = nullptr;
    started_ = false;
}

}  // namespace hueza
