// The user's terminal as the PC-98's screen and keyboard. It keeps the terminal's own state
// and gives it back on every way out: normal end, error end, signals, crashes and stops.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "platform/pc98/HostConsole.h"
#include "platform/posix/TerminalSignals.h"
#include "platform/terminal/KeyDecoder.h"
#include "platform/terminal/Renderer.h"

namespace hueza {

// Thrown when the keyboard input has ended and no key can ever come.
struct InputEnded {};
// Thrown when Esc and then N are typed at the too-small notice: the program ends unsaved, as N at
// the save question ends it.
struct LeftAtNotice {};
// Thrown when the program first clears the screen and the output is not a terminal: the screen's
// escape sequences would only fill a file or a pipe.
struct OutputNotATerminal {};

class Terminal final : public KeySource {
public:
    Terminal(Machine& machine, int inputFd, int outputFd);
    // Gives the terminal back; only a failed allocation could throw here, and ending then is right.
    ~Terminal() override;  // NOLINT(bugprone-exception-escape)
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw keyboard and the signal handlers; line-stream output until the program's first clear.
    // False, with nothing taken, while another terminal in the process holds the signals.
    bool Start();
    // Brings the terminal up to date with the machine.
    void Flush();
    // The last screen stays; everything else is as it was before Start.
    void Finish();

    void WaitForKeys(Machine& machine) override;
    void BeforeChild() override;
    void AfterChild() override;

private:
    void Send(const std::string& bytes);
    void EnterRawMode();
    void LeaveRawMode();
    bool SizeFits();
    int RowsNeeded() const;
    void UpdateRestoreSequence();
    void ClearForRepaint();
    void TakeSignals();
    void ReadInput(long now, std::vector<PcKey>& keys);
    void ProbeDefaultBackground();
    std::string DefaultBackgroundReset() const;
    std::string ScreenOffTheDefaultBackground();

    Machine& machine_;
    int in_, out_;
    bool inputIsTty_ = false, outputIsTty_ = false;
    bool started_ = false, raw_ = false;
    termios saved_{}, rawModes_{};
    TerminalSignals signals_;
    bool askDepth_;  // COLORTERM says nothing: the start-up probe asks the terminal
    Renderer renderer_;
    Renderer explicitRenderer_;  // for giving the terminal back
    KeyDecoder decoder_;
    std::vector<PcKey> typedEarly_;  // keys that came with the terminal's replies at the start
    bool probed_ = false;
    std::string lineOutput_;
    bool screenMode_ = false;     // showing the 80 x 25 screen rather than a stream of lines
    bool notice_ = false;         // showing the too-small notice instead of the screen
    bool noticeEscape_ = false;   // Esc typed at the notice: N now leaves
    int rows_ = ScreenRows;       // the screen rows the terminal shows
    bool takeBack_ = false;       // reset what others may have changed before the next full repaint
    bool screenRefused_ = false;  // the output is no terminal: the screen is never drawn
    uint32_t bellsSent_ = 0;
};

}  // namespace hueza
