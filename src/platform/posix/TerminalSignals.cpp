#include "platform/posix/TerminalSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace hueza {

namespace {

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

// A handler may read and write only what is lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

// All a handler touches. Written outside the handlers only while no handler can use it, except the
// atomics; the restore bytes are cut to none before they change.
struct State {
    bool started = false;
    int input = 0, output = 1;
    std::atomic<int> raw{0};      // HUEZA holds the terminal in raw mode (not while a child runs)
    std::atomic<int> keysRaw{0};  // HUEZA turns the keyboard raw, from start to stop
    termios saved{}, rawModes{};
    char restore[32768];  // room for a full repaint with explicit backgrounds
    std::atomic<int> restoreLength{0};
    std::atomic<int> continued{0}, resized{0};
    int wakeRead = -1, wakeWrite = -1;
    struct sigaction previous[NSIG];
    bool installed[NSIG];
    struct sigaction stopAction;
    sigset_t handled;  // every signal with a handler of ours
} state;

// Keeps the handlers out while a change they look at is half made.
class HandlersHeld {
public:
    HandlersHeld() { ::pthread_sigmask(SIG_BLOCK, &state.handled, &old_); }
    ~HandlersHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HandlersHeld(const HandlersHeld&) = delete;
    HandlersHeld& operator=(const HandlersHeld&) = delete;

private:
    sigset_t old_;
};

void GiveTerminalBack() {
    // The bytes may hold a whole repaint: a terminal can take them in several writes.
    size_t done = 0;
    const auto length = static_cast<size_t>(state.restoreLength.load());
    while (done < length) {
        const ssize_t n = ::write(state.output, state.restore + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (state.raw.load() != 0) ::tcsetattr(state.input, TCSANOW, &state.saved);
}

void Wake() {
    const int saved = errno;
    if (state.wakeWrite >= 0) {
        const ssize_t ignored = ::write(state.wakeWrite, "", 1);
        (void)ignored;
    }
    errno = saved;
}

// The program repaints in full once it sees the flag.
void TakeTerminalAgain() {
    const int saved = errno;
    if (state.raw.load() != 0) ::tcsetattr(state.input, TCSANOW, &state.rawModes);
    state.continued.store(1);
    errno = saved;
    Wake();
}

// The terminal given back, then the signal again to whoever had it before: the default action (the
// exit status is the signal's), or a handler that was there first (a sanitizer's, a debugger's).
void OnEndingSignal(int sig, siginfo_t* info, void*) {
    // From the tty itself, Ctrl+C and Ctrl+\ come only while the keys are not raw: typed while the
    // terminal was handed to a child or the shell or taken back, they are not the user asking HUEZA to end.
    if ((sig == SIGINT || sig == SIGQUIT) && info != nullptr && info->si_code == SI_KERNEL && state.keysRaw.load() != 0)
        return;
    GiveTerminalBack();
    if (state.installed[sig]) {
        ::sigaction(sig, &state.previous[sig], nullptr);
    } else {
        ::signal(sig, SIG_DFL);
    }
    ::raise(sig);  // delivered once this handler returns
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
    ::sigaction(SIGTSTP, &state.stopAction, nullptr);
    errno = saved;
    TakeTerminalAgain();
}

void OnContinue(int) { TakeTerminalAgain(); }

void OnResize(int) {
    state.resized.store(1);
    Wake();
}

}  // namespace

bool TerminalSignals::Start(int input, int output, const termios& saved, const termios& raw, bool keysRaw) {
    if (state.started) return false;
    state.started = started_ = true;
    state.keysRaw.store(keysRaw ? 1 : 0);
    state.input = input;
    state.output = output;
    state.saved = saved;
    state.rawModes = raw;
    state.restoreLength.store(0);
    state.resized.store(0);
    state.continued.store(0);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        state.wakeRead = wake[0];
        state.wakeWrite = wake[1];
    }

    InstallHandlers();
    return true;
}

void TerminalSignals::InstallHandlers() {
    // One handler at a time: a second signal waits until the first has done its work.
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (int sig : EndingSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&sa.sa_mask, sig);
    state.handled = sa.sa_mask;
    auto install = [&](int sig, const struct sigaction& action, bool keepIgnored) {
        struct sigaction old {};
        if (sig <= 0 || sig >= NSIG || ::sigaction(sig, nullptr, &old) != 0) return;
        // A signal ignored when we started (nohup, a background job) stays ignored.
        if (keepIgnored && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
        if (::sigaction(sig, &action, &state.previous[sig]) == 0) state.installed[sig] = true;
    };
    auto action = [&](void (*handler)(int)) {
        struct sigaction a = sa;
        a.sa_handler = handler;
        return a;
    };
    struct sigaction ending = sa;
    ending.sa_flags = SA_SIGINFO;  // where a signal came from
    ending.sa_sigaction = OnEndingSignal;
    for (int sig : EndingSignals) install(sig, ending, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, ending, true);
    state.stopAction = action(OnStop);
    install(SIGTSTP, state.stopAction, true);
    install(SIGCONT, action(OnContinue), false);
    install(SIGWINCH, action(OnResize), false);
}

void TerminalSignals::Stop() {
    if (!started_) return;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (state.installed[sig]) ::sigaction(sig, &state.previous[sig], nullptr);
        state.installed[sig] = false;
    }
    state.raw.store(0);
    state.keysRaw.store(0);
    state.restoreLength.store(0);
    if (state.wakeRead >= 0) ::close(state.wakeRead);
    if (state.wakeWrite >= 0) ::close(state.wakeWrite);
    state.wakeRead = state.wakeWrite = -1;
    state.started = started_ = false;
}

void TerminalSignals::SetRawMode(int input, const termios& modes, bool raw) {
    const HandlersHeld held;
    if (!raw) state.raw.store(0);
    ::tcsetattr(input, TCSANOW, &modes);
    if (raw) state.raw.store(1);
}

bool TerminalSignals::SetRestore(std::string_view bytes) {
    state.restoreLength.store(0);
    if (bytes.size() > sizeof(state.restore)) return false;
    std::memcpy(state.restore, bytes.data(), bytes.size());
    state.restoreLength.store(static_cast<int>(bytes.size()));
    return true;
}

void TerminalSignals::ClearRestore() { state.restoreLength.store(0); }

std::string_view TerminalSignals::Restore() const {
    return std::string_view(state.restore, static_cast<size_t>(state.restoreLength.load()));
}

int TerminalSignals::WakeFd() const { return state.wakeRead; }

void TerminalSignals::DrainWake() const {
    char drain[64];
    while (state.wakeRead >= 0 && ::read(state.wakeRead, drain, sizeof(drain)) > 0) {}
}

bool TerminalSignals::TakeContinued() { return state.continued.exchange(0) != 0; }
bool TerminalSignals::TakeResized() { return state.resized.exchange(0) != 0; }

}  // namespace hueza
