#include "platform/posix/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/pc98/HostWords.h"
#include "platform/terminal/Glyphs.h"

namespace hueza {

namespace {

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
      askDepth_(std::getenv("COLORTERM") == nullptr || *std::getenv("COLORTERM") == '\0'),
      renderer_(DepthFromEnvironment(std::getenv("COLORTERM"))),
      explicitRenderer_(DepthFromEnvironment(std::getenv("COLORTERM")), Renderer::Backs::Explicit) {}

Terminal::~Terminal() {  // NOLINT(bugprone-exception-escape): as declared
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
    signals_.SetRawMode(in_, rawModes_, true);
    raw_ = true;
}

void Terminal::LeaveRawMode() {
    if (!raw_) return;
    signals_.SetRawMode(in_, saved_, false);
    raw_ = false;
}

bool Terminal::Start() {
    if (started_) return true;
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
    rawModes_ = raw;
    // Ctrl+C and Ctrl+\ from the tty itself end HUEZA only while the keys are not raw.
    if (!signals_.Start(in_, out_, saved_, raw, inputIsTty_)) return false;  // another terminal holds them
    EnterRawMode();
    machine_.Text().SetLineSink([this](uint8_t b) { lineOutput_ += static_cast<char>(b); });
    started_ = true;
    return true;
}

// A terminal may announce 24-bit colour and still ignore OSC 11, which would lose the background
// preview: it is asked for its background, then for its attributes (DA1), which every terminal
// answers. The default background is used only when its colour came first. Where COLORTERM says
// nothing, the terminal is asked as well whether it takes 24-bit colour (a stock xterm, tmux).
// Keys typed meanwhile are kept; replies that come after the wait, whole or split, are dropped by
// the decoder.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one wait, read through as the replies come.
void Terminal::ProbeDefaultBackground() {
    if (probed_ || (!renderer_.SetsDefaultBackground() && !askDepth_)) return;
    probed_ = true;
    bool background = false, direct = false, answered = false;
    if (raw_ && outputIsTty_) {
        Send(std::string("\x1B]11;?\x1B\\") + (askDepth_ ? KeyDecoder::DirectColourQuery : "") + "\x1B[c");
        decoder_.ExpectReplies(NowMs());  // a reply after the wait below is still no key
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
                    if (reply == TerminalReply::DirectColour && !answered) direct = true;
                    if (reply == TerminalReply::DeviceAttributes) answered = true;
                }
            }
        }
    }
    if (askDepth_ && direct) {
        renderer_.UseDepth(ColorDepth::TrueColor, Renderer::Backs::OnTheDefault);
        explicitRenderer_.UseDepth(ColorDepth::TrueColor, Renderer::Backs::Explicit);
    }
    if (!background) renderer_.KeepBacksExplicit();
}

// Most terminals open at 80 x 24. The PC-98's 25th row is left out while it holds nothing: no
// character, no reverse or underlined cell, no cursor, and the graphics behind it as behind row 24.
int Terminal::RowsNeeded() const {
    const TextScreen& text = machine_.Text();
    const Graphics& graphics = machine_.Display();
    const int last = ScreenRows - 1;
    if (text.CursorShown() && text.CursorRow() == last) return ScreenRows;
    for (int col = 0; col < ScreenColumns; ++col) {
        const TextScreen::Cell& c = text.At(col, last);
        if ((c.code != 0x20 && (c.attr & 0x01)) || (c.attr & 0x0C)) return ScreenRows;
        if (graphics.Shown() && graphics.DotIndex(col * 8, last * 16) != graphics.DotIndex(col * 8, (last - 1) * 16))
            return ScreenRows;
    }
    return ScreenRows - 1;
}

bool Terminal::SizeFits() {
    rows_ = ScreenRows;
    if (!outputIsTty_) return true;
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return true;
    const int needed = RowsNeeded();
    if (ws.ws_col >= ScreenColumns && ws.ws_row >= needed) {
        rows_ = ws.ws_row < ScreenRows ? ws.ws_row : ScreenRows;
        return true;
    }
    if (!notice_) {
        std::string notice =
            Tr("HUEZA needs a terminal of at least 80 x %s;\nthis one is %s x %s.\nEnlarge it to go on, "
               "or type Esc and then N\nto leave without saving.",
               std::to_string(needed), std::to_string(ws.ws_col), std::to_string(ws.ws_row));
        // Each line from the first column, as a raw terminal does not add the return.
        for (size_t at = notice.find('\n'); at != std::string::npos; at = notice.find('\n', at + 2))
            notice.insert(at, 1, '\r');
        Send(DefaultBackgroundReset() + "\x1B[0m\x1B[H\x1B[2J\x1B[?25l" + notice);
        notice_ = true;
        noticeEscape_ = false;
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
    if (!signals_.SetRestore(s)) {  // too long for the room: the screen stays as it is, the modes come back
        s.assign(1, '\x18');
        s.append(DefaultBackgroundReset()).append("\x1B[0m\r\n\x1B[?25h");
        signals_.SetRestore(s);
    }
}

std::string Terminal::DefaultBackgroundReset() const {
    return renderer_.SetsDefaultBackground() ? Renderer::ResetDefaultBackground : "";
}

// The screen drawn again with every background explicit, then the terminal's own default back:
// the last screen keeps its look whatever the user's default background is.
std::string Terminal::ScreenOffTheDefaultBackground() {
    if (!renderer_.SetsDefaultBackground() || notice_) return DefaultBackgroundReset();
    explicitRenderer_.Invalidate();
    return explicitRenderer_.Frame(machine_, rows_) + Renderer::ResetDefaultBackground;
}

void Terminal::Flush() {
    if (!lineOutput_.empty()) {
        Send(SjisToUtf8(lineOutput_));
        lineOutput_.clear();
        bellsSent_ = machine_.Text().Bells();  // the stream carried its own bells
    }
    const bool entering = machine_.Text().Cleared() && !screenMode_;
    if (entering && !outputIsTty_) {
        if (screenRefused_) return;
        screenRefused_ = true;
        throw OutputNotATerminal{};
    }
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
            Send(renderer_.Frame(machine_, rows_));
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
    // Each flag is read and cleared in one step: one raised meanwhile is kept for the next call.
    const bool again = signals_.TakeContinued();
    const bool size = signals_.TakeResized();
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

// One wait for the terminal's input, or a handler's wake-up, or the decoder's timeout; what came
// is decoded into keys. The input that has ended for good ends the program's wait for keys too.
void Terminal::ReadInput(long now, std::vector<PcKey>& keys) {
    const long wait = decoder_.MsUntilExpiry(now);
    pollfd p[2] = {{in_, POLLIN, 0}, {signals_.WakeFd(), POLLIN, 0}};
    const int rc = ::poll(p, 2, wait < 0 ? -1 : static_cast<int>(wait));
    if (rc < 0) {
        if (errno != EINTR) throw InputEnded{};
        return;
    }
    if (p[1].revents & POLLIN) signals_.DrainWake();
    if (p[0].revents == 0) return;
    uint8_t buffer[256];
    const ssize_t n = ::read(in_, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    now = NowMs();
    if (n <= 0) {
        decoder_.Tick(now + KeyDecoder::EscapeTimeoutMs, keys);
        if (keys.empty()) throw InputEnded{};
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now, keys);
    decoder_.TakeReplies();  // late ones: the choice was made at the start
}

void Terminal::WaitForKeys(Machine& machine) {
    TakeSignals();  // a stop or resize while the program worked: no diff onto an unknown screen
    Flush();
    for (;;) {
        TakeSignals();
        std::vector<PcKey> keys;
        keys.swap(typedEarly_);
        const long now = NowMs();
        decoder_.Tick(now, keys);
        if (keys.empty()) ReadInput(now, keys);
        if (decoder_.TakeRefused() > 0) Send("\a");  // a character refused, or cut short and given up
        if (keys.empty()) continue;
        if (notice_) {
            // Behind the notice a key would act unseen; only Esc and then N act, and only here.
            for (const PcKey& key : keys) {
                if (noticeEscape_ && (key == PcKey::Char('N') || key == PcKey::Char('n'))) throw LeftAtNotice{};
                noticeEscape_ = key == PcKey::Char(0x1B);
            }
            Send("\a");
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
    signals_.ClearRestore();  // the terminal is the child's now, given back already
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
    if (!signals_.Restore().empty()) Send(std::string(signals_.Restore()));
    signals_.ClearRestore();
    LeaveRawMode();
    signals_.Stop();
    machine_.Text().SetLineSink(nullptr);
    started_ = false;
}

}  // namespace hueza
