// The signals HUEZA takes while it holds the user's terminal, and what a handler needs to give the
// terminal back: the modes it was found in, the bytes that leave the last screen, and the raw modes
// to take it again after a stop. A handler has no object to reach, so this state is the process's:
// one start at a time.
#pragma once

#include <termios.h>

#include <string_view>

namespace hueza {

class TerminalSignals {
public:
    TerminalSignals() = default;
    TerminalSignals(const TerminalSignals&) = delete;
    TerminalSignals& operator=(const TerminalSignals&) = delete;
    ~TerminalSignals() { Stop(); }

    // Installs the handlers for the terminal on these descriptors; false, with nothing changed,
    // while another start has not been stopped. With keysRaw, HUEZA turns the keyboard raw from
    // start to stop, so a SIGINT or SIGQUIT from the tty itself was typed while the terminal was a
    // child's or the shell's, and is not the user asking HUEZA to end.
    bool Start(int input, int output, const termios& saved, const termios& raw, bool keysRaw);
    // Every handler as it was before the start.
    void Stop();
    bool Started() const { return started_; }

    // Sets the terminal's modes and the handlers' record of whether they are raw as one step: a
    // handler then gives back the saved modes.
    void SetRawMode(int input, const termios& modes, bool raw);
    // The bytes a handler sends to give the terminal back; false, and none kept, when they do not fit.
    bool SetRestore(std::string_view bytes);
    void ClearRestore();
    std::string_view Restore() const;

    // A handler writes a byte here to end the wait for keys; DrainWake empties it again.
    int WakeFd() const;
    void DrainWake() const;
    // Whether a stop and continue, or a resize, came since the last look; the look clears it.
    bool TakeContinued();
    bool TakeResized();

private:
    void InstallHandlers();

    bool started_ = false;
};

}  // namespace hueza
