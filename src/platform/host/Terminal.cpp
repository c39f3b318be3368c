#include "platform/host/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/host/Glyphs.h"

namespace hueza {

namespace {

// What a signal handler needs to give the terminal back and take it again; written only outside handlers.
volatile sig_atomic_t resized = 0, continued = 0;
int handlerInput = 0, handlerOutput = 1;
volatile sig_atomic_t rawActive = 0;  // HUEZA holds the terminal in raw mode (not while a child runs)
volatile sig_atomic_t keysRaw = 0;    // HUEZA turns the keyboard raw, from start to finish
termios handlerSaved{}, handlerRaw{};
char restoreBytes[32768];  // room for a full repaint with explicit backgrounds
volatile sig_atomic_t restoreLength = 0;
int wakeRead = -1, wakeWrite = -1;  // a handler's byte here ends the wait for keys

// Every signal whose default action ends the process. SIGXFSZ is not among them: a write past the
// file-size limit is to fail with EFBIG rather than end HUEZA.
constexpr int EndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
struct sigaction previous[NSIG];
bool installed[NSIG];
struct sigaction stopAction;
sigset_t handledSignals;  // every signal with a handler of ours

// Keeps the handlers out while a change they look at is half made.
class HandlersHeld {
public:
    HandlersHeld() { ::pthread_sigmask(SIG_BLOCK, &handledSignals, &old_); }
    ~HandlersHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HandlersHeld(const HandlersHeld&) = delete;
    HandlersHeld& operator=(const HandlersHeld&) = delete;

private:
    sigset_t old_;
};

void GiveTerminalBack() {
    // The bytes may hold a whole repaint: a terminal can take them in several writes.
    size_t done = 0;
    const auto length = static_cast<size_t>(restoreLength);
    while (done < length) {
        const ssize_t n = ::write(handlerOutput, restoreBytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (rawActive) ::tcsetattr(handlerInput, TCSANOW, &handlerSaved);
}

void Wake() {
    const int saved = errno;
    if (wakeWrite >= 0) {
        const ssize_t ignored = ::write(wakeWrite, "", 1);
        (void)ignored;
    }
    errno = saved;
}

// The program repaints in full once it sees the flag.
void TakeTerminalAgain() {
    const int saved = errno;
    if (rawActive) ::tcsetattr(handlerInput, TCSANOW, &handlerRaw);
    continued = 1;
    errno = saved;
    Wake();
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
    // From the tty itself, Ctrl+C and Ctrl+\ come only while the keys are not raw: typed while the terminal
    // was handed to a child or the shell or taken back, they are not the user asking HUEZA to end.
    if ((sig == SIGINT || sig == SIGQUIT) && info != nullptr && info->si_code == SI_KERNEL && keysRaw) return;
    GiveTerminalBack();
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered once the handler returns: the exit status is the signal's
}

// A stop from outside (Ctrl+Z in raw mode is a key): the terminal is the shell's while stopped.
void OnStop(int) {
    const int saved = errno;
    GiveTerminalBack();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);  // stopped here until SIGCONT; at once in an orphaned process group, which never stops
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    ::sigaction(SIGTSTP, &stopAction, nullptr);
    errno = saved;
    TakeTerminalAgain();
}

void OnContinue(int) { TakeTerminalAgain(); }

void OnResize(int) {
    resized = 1;
    Wake();
}

// How long a terminal has to answer whether it takes OSC 11.
constexpr long ProbeTimeoutMs = 200;

long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What a child may have left that the screen relies on and that can go at once, as none of it moves
// the cursor: G0 and G1 as ASCII with G0 shifted in, insert mode off, autowrap on.
constexpr const char* ResetInPlace = "\x1B(B\x1B)B\x0F\x1B[4l\x1B[?7h";
// The rest homes the cursor, so it waits for the next full repaint: the normal screen, the whole
// screen as the scroll region, origin mode off.
constexpr const char* ResetBeforeRepaint = "\x1B[?1047l\x1B[r\x1B[?6l";

}  // namespace

Terminal::Terminal(Machine& machine, int inputFd, int outputFd)
    : machine_(machine),
      in_(inputFd),
      out_(outputFd),
      renderer_(DepthFromEnvironment(std::getenv("COLORTERM"))),
      explicitRenderer_(DepthFromEnvironment(std::getenv("COLORTERM")), Renderer::Backs::Explicit) {}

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

// The terminal's mode and the handlers' record of it change as one step.
void Terminal::EnterRawMode() {
    if (!inputIsTty_ || raw_) return;
    const HandlersHeld held;
    ::tcsetattr(in_, TCSANOW, &handlerRaw);
    raw_ = true;
    rawActive = 1;
}

void Terminal::LeaveRawMode() {
    if (!raw_) return;
    const HandlersHeld held;
    rawActive = 0;
    ::tcsetattr(in_, TCSANOW, &saved_);
    raw_ = false;
}

void Terminal::Start() {
    if (started_) return;
    inputIsTty_ = ::isatty(in_) == 1;
    outputIsTty_ = ::isatty(out_) == 1;
    if (inputIsTty_ && ::tcgetattr(in_, &saved_) != 0) inputIsTty_ = false;
    termios raw = saved_;
    // Every key reaches the program: no line editing, no echo, no signals (Ctrl+C is STOP, Ctrl+Z a
    // key), no flow control (Ctrl+S steps down), Enter as CR, output as it is sent.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
    raw.c_oflag &= static_cast<tcflag_t>(~ONLCR);  // the program ends its lines with CR LF itself
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    handlerInput = in_;
    handlerOutput = out_;
    handlerSaved = saved_;
    handlerRaw = raw;
    restoreLength = 0;
    resized = 0;
    continued = 0;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = wake[0];
        wakeWrite = wake[1];
    }

    // One handler at a time: a second signal waits until the first has done its work.
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (int sig : EndingSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&sa.sa_mask, sig);
    handledSignals = sa.sa_mask;
    auto install = [&](int sig, const struct sigaction& action, bool keepIgnored) {
        struct sigaction old {};
        if (sig <= 0 || sig >= NSIG || ::sigaction(sig, nullptr, &old) != 0) return;
        // A signal ignored when we started (nohup, a background job) stays ignored.
        if (keepIgnored && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
        if (::sigaction(sig, &action, &previous[sig]) == 0) installed[sig] = true;
    };
    auto action = [&](void (*handler)(int)) {
        struct sigaction a = sa;
        a.sa_handler = handler;
        return a;
    };
    struct sigaction ending = sa;
    ending.sa_flags = SA_SIGINFO;  // where a signal came from
    ending.sa_sigaction = OnEndingSignal;
    keysRaw = inputIsTty_ ? 1 : 0;
    for (int sig : EndingSignals) install(sig, ending, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, ending, true);
    stopAction = action(OnStop);
    install(SIGTSTP, stopAction, true);
    install(SIGCONT, action(OnContinue), false);
    install(SIGWINCH, action(OnResize), false);
    EnterRawMode();
    machine_.Text().SetLineSink([this](uint8_t b) { lineOutput_ += static_cast<char>(b); });
    started_ = true;
}

// A terminal may announce 24-bit colour and still ignore OSC 11, which would lose the background
// preview: it is asked for its background, then for its attributes (DA1), which every terminal
// answers. The default background is used only when its colour came first. Keys typed meanwhile
// are kept; replies that come after the wait are dropped by the decoder.
void Terminal::ProbeDefaultBackground() {
    if (probed_ || !renderer_.SetsDefaultBackground()) return;
    probed_ = true;
    bool background = false, answered = false;
    if (raw_ && outputIsTty_) {
        Send("\x1B]11;?\x1B\\\x1B[c");
        const long end = NowMs() + ProbeTimeoutMs;
        for (long now = NowMs(); !answered && now < end; now = NowMs()) {
            pollfd p{in_, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(end - now));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) break;
            uint8_t buffer[256];
            const ssize_t n = ::read(in_, buffer, sizeof(buffer));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;  // the input has ended: the wait for keys finds that out
            for (ssize_t i = 0; i < n; ++i) {
                decoder_.Feed(buffer[i], NowMs(), typedEarly_);
                for (TerminalReply reply : decoder_.TakeReplies()) {
                    if (reply == TerminalReply::Background && !answered) background = true;
                    if (reply == TerminalReply::DeviceAttributes) answered = true;
                }
            }
        }
    }
    if (!background) renderer_.KeepBacksExplicit();
}

bool Terminal::SizeFits() {
    if (!outputIsTty_) return true;
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return true;
    if (ws.ws_col >= ScreenColumns && ws.ws_row >= ScreenRows) return true;
    if (!notice_) {
        Send(DefaultBackgroundReset() +
             "\x1B[0m\x1B[H\x1B[2J\x1B[?25lHUEZA needs a terminal of at least 80 x 25; this one is " +
             std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + ".\r\nEnlarge it to go on.");
        notice_ = true;
    }
    return false;
}

void Terminal::UpdateRestoreSequence() {
    std::string s;
    if (screenMode_) {
        int last = 0;  // the last row that holds anything, so the shell prompt comes below it
        for (int row = 1; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenColumns; ++col) {
                const TextScreen::Cell& c = machine_.Text().At(col - 1, row - 1);
                if (c.code != 0x20 || (c.attr & 0x04)) last = row;
            }
        // CAN first: a signal may have cut an escape sequence short.
        s.assign(1, '\x18');
        if (notice_) {
            s.append(DefaultBackgroundReset()).append("\x1B[0m\x1B[H\x1B[2J\x1B[?25h");
        } else {
            s.append(ScreenOffTheDefaultBackground()).append("\x1B[0m\x1B[");
            s.append(std::to_string(last < 1 ? 1 : last)).append(";1H\r\n\x1B[?25h");
        }
    }
    if (s.size() > sizeof(restoreBytes)) {
        s.assign(1, '\x18');
        s.append(DefaultBackgroundReset()).append("\x1B[0m\r\n\x1B[?25h");
    }
    restoreLength = 0;
    std::memcpy(restoreBytes, s.data(), s.size());
    restoreLength = static_cast<sig_atomic_t>(s.size());
}

std::string Terminal::DefaultBackgroundReset() const {
    return renderer_.SetsDefaultBackground() ? Renderer::ResetDefaultBackground : "";
}

// The screen drawn again with every background explicit, then the terminal's own default back:
// the last screen keeps its look whatever the user's default background is.
std::string Terminal::ScreenOffTheDefaultBackground() {
    if (!renderer_.SetsDefaultBackground() || notice_) return DefaultBackgroundReset();
    explicitRenderer_.Invalidate();
    return explicitRenderer_.Frame(machine_) + Renderer::ResetDefaultBackground;
}

void Terminal::Flush() {
    if (!lineOutput_.empty()) {
        Send(SjisToUtf8(lineOutput_));
        lineOutput_.clear();
        bellsSent_ = machine_.Text().Bells();  // the stream carried its own bells
    }
    const bool entering = machine_.Text().Cleared() && !screenMode_;
    if (entering) {
        ProbeDefaultBackground();  // a run that only prints lines asks nothing
        screenMode_ = true;
        renderer_.Invalidate();
    }
    if (screenMode_) {
        UpdateRestoreSequence();  // before any byte of this frame goes out
        if (entering) ClearForRepaint();
        if (SizeFits()) {
            if (notice_) {
                notice_ = false;
                Send("\x1B[0m\x1B[H\x1B[2J");  // the notice hid the cursor
                renderer_.Cleared();
            }
            Send(renderer_.Frame(machine_));
        } else {
            renderer_.Invalidate();
        }
    }
    for (int i = 0; bellsSent_ != machine_.Text().Bells(); ++bellsSent_, ++i)
        if (i < 2) Send("\a");
}

void Terminal::ClearForRepaint() {
    if (takeBack_) Send(std::string(ResetInPlace) + ResetBeforeRepaint);
    takeBack_ = false;
    Send("\x1B[0m\x1B[?25l\x1B[H\x1B[2J");
    renderer_.Cleared();
}

// The terminal's content is unknown after a resize or a stop: everything is drawn again.
void Terminal::TakeSignals() {
    // A flag is cleared only once read as set: one raised meanwhile is kept for the next call.
    const bool again = continued != 0;
    if (again) continued = 0;
    const bool size = resized != 0;
    if (size) resized = 0;
    if (!again && !size) return;
    renderer_.Invalidate();
    notice_ = false;
    if (screenMode_) {
        if (again) takeBack_ = true;  // others have had the terminal meanwhile
        UpdateRestoreSequence();
        ClearForRepaint();
    }
    Flush();
}

void Terminal::WaitForKeys(Machine& machine) {
    TakeSignals();  // a stop or resize while the program worked: no diff onto an unknown screen
    Flush();
    for (;;) {
        TakeSignals();
        std::vector<PcKey> keys;
        keys.swap(typedEarly_);
        long now = NowMs();
        decoder_.Tick(now, keys);
        if (keys.empty()) {
            pollfd p[2] = {{in_, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            const long wait = decoder_.MsUntilExpiry(now);
            const int rc = ::poll(p, 2, wait < 0 ? -1 : static_cast<int>(wait));
            if (rc < 0) {
                if (errno != EINTR) throw InputEnded{};
                continue;
            }
            if (p[1].revents & POLLIN) {
                char drain[64];
                while (::read(wakeRead, drain, sizeof(drain)) > 0) {}
            }
            if (p[0].revents == 0) continue;
            uint8_t buffer[256];
            const ssize_t n = ::read(in_, buffer, sizeof(buffer));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            now = NowMs();
            if (n <= 0) {
                decoder_.Tick(now + KeyDecoder::EscapeTimeoutMs, keys);
                if (keys.empty()) throw InputEnded{};
            }
            for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now, keys);
            decoder_.TakeReplies();  // late ones: the choice was made at the start
        }
        if (decoder_.TakeRefused() > 0) Send("\a");
        if (keys.empty()) continue;
        if (notice_) {
            Send("\a");  // behind the notice a key would act unseen
            continue;
        }
        machine.Keys().Press(keys);
        return;
    }
}

void Terminal::BeforeChild() {
    Flush();
    if (screenMode_) {
        Send(ScreenOffTheDefaultBackground() + "\x1B[0m\x1B[" + std::to_string(machine_.Text().CursorRow() + 1) + ";" +
             std::to_string(machine_.Text().CursorColumn() + 1) + "H\x1B[?25h");
    }
    restoreLength = 0;  // the terminal is the child's now, given back already
    LeaveRawMode();
}

void Terminal::AfterChild() {
    EnterRawMode();
    Send(ResetInPlace);
    takeBack_ = true;
    // What the child left stays until the program clears the screen again.
    screenMode_ = false;
    machine_.Text().StartLineStream();
    renderer_.Invalidate();
    UpdateRestoreSequence();
    bellsSent_ = machine_.Text().Bells();
}

void Terminal::Finish() {
    if (!started_) return;
    Flush();
    if (restoreLength > 0) Send(std::string(restoreBytes, static_cast<size_t>(restoreLength)));
    restoreLength = 0;
    LeaveRawMode();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (installed[sig]) ::sigaction(sig, &previous[sig], nullptr);
        installed[sig] = false;
    }
    keysRaw = 0;
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
    machine_.Text().SetLineSink(nullptr);
    started_ = false;
}

}  // namespace hueza
