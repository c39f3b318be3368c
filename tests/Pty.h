// Runs the built hueza in a real pseudo-terminal (80 x 25 unless told) and reads its screen back through
// a terminal emulator, as a user's terminal would show it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "VtScreen.h"

namespace hueza::test {

class PtyRun {
public:
    // What the terminal answers when the program asks: as xterm (its background and DA1), DA1 only
    // (a terminal that ignores OSC 11), or nothing at all.
    enum class Answers : uint8_t { All, AttributesOnly, Nothing };

    // As a job: HUEZA in a foreground process group of its own, under a stand-in for a job-control
    // shell, so that a stop from outside really stops it.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity): the fork and the child's set-up, step by step.
    PtyRun(const std::vector<std::string>& args, const std::string& cwd,
           const std::vector<std::string>& env = {"COLORTERM=truecolor"}, bool asJob = false, int rows = 25)
        : vt(rows, 80) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
        ::tcgetattr(slave_, &before);
        pid_ = ::fork();
        if (pid_ == 0) {
            // As a job started from a terminal, whatever the test runner ignored or blocked.
            for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, 0);
            ::dup2(slave_, 1);
            ::dup2(slave_, 2);
            if (asJob) {
                const pid_t job = ::fork();
                if (job > 0) {
                    int status = 0;
                    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {}
                    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                }
                ::setpgid(0, 0);
                ::signal(SIGTTOU, SIG_IGN);
                ::tcsetpgrp(0, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
            }
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            ::setenv("TERM", "xterm-256color", 1);
            std::vector<char*> argv{const_cast<char*>(HUEZA_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(HUEZA_BINARY, argv.data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        job_ = pid_;
        if (asJob) {  // the job's process group comes to the foreground once it is set up
            WaitFor([&] {
                const pid_t group = ::tcgetpgrp(master_);
                return group > 0 && group != pid_;
            });
            job_ = ::tcgetpgrp(master_);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && !exited_) {
            if (job_ != pid_) ::kill(job_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    // Set before the first wait: the program asks at its start.
    void Answer(Answers answers) {
        answers_ = answers;
        vt.AnswerBackgroundQueries(answers == Answers::All);
    }

    void Send(const std::string& bytes) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        (void)n;
    }

    // All the bytes, however slowly the program takes them, with its output read meanwhile.
    void SendAll(const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                Pump(5);
            }
        }
    }

    // Reads output until the condition holds or the time runs out.
    bool WaitFor(const std::function<bool()>& condition, int ms = 4000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Pump(20);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
        }
    }
    bool WaitForText(int row, const std::string& utf8, int ms = 4000) {
        return WaitFor([&] { return vt.Row(row).find(utf8) != std::string::npos; }, ms);
    }
    void Settle(int ms = 150) {
        WaitFor([] { return false; }, ms);
    }
    // [F] with this name typed at its prompt (none: QK.CFG); false when the prompt did not come.
    bool Export(const std::string& typed = "") {
        Send("f");
        if (!WaitForText(17, "QK.CFG")) return false;
        Settle();
        Send(typed + "\r");
        Settle();
        return true;
    }
    // Until nothing has come for quietMs: the program has done all it was given.
    bool Quiet(int quietMs = 200, int ms = 20000) {
        size_t seen = received_;
        auto since = std::chrono::steady_clock::now();
        return WaitFor(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (received_ != seen) {
                    seen = received_;
                    since = now;
                }
                return now - since >= std::chrono::milliseconds(quietMs);
            },
            ms);
    }
    // A resize and back: the program draws the whole screen again, twice.
    void ForceRepaint() {
        Resize(81, 25);
        Quiet();
        Resize(80, 25);
        Quiet();
    }

    // Waits for the end; the exit status, or 128 + the signal.
    int Finish(int ms = 4000, rusage* usage = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        rusage ignored{};
        while (::wait4(pid_, &status, WNOHANG, usage != nullptr ? usage : &ignored) == 0) {
            Pump(20);
            if (std::chrono::steady_clock::now() > end) return -1;
        }
        exited_ = true;
        Pump(50);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool TerminalRestored() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_lflag == before.c_lflag &&
               now.c_cflag == before.c_cflag && std::memcmp(now.c_cc, before.c_cc, sizeof(now.c_cc)) == 0;
    }

    // HUEZA's own process.
    pid_t pid() const { return job_; }
    bool Stopped() const {
        std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
    }
    // Output from another program on the same terminal, such as the shell while HUEZA is stopped.
    void WriteFromElsewhere(const std::string& bytes) {
        const ssize_t n = ::write(slave_, bytes.data(), bytes.size());
        (void)n;
    }
    void Resize(int cols, int rows) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    std::string output;  // a long run may empty it: received() counts every byte
    size_t received() const { return received_; }
    VtScreen vt;
    termios before{};

private:
    void Pump(int waitMs) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof(buffer));
            if (n <= 0) return;
            output.append(buffer, static_cast<size_t>(n));
            received_ += static_cast<size_t>(n);
            vt.Feed(std::string(buffer, static_cast<size_t>(n)));
            const std::string answers = vt.TakeAnswers();
            if (answers_ != Answers::Nothing) Send(answers);
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1, job_ = -1;
    bool exited_ = false;
    size_t received_ = 0;
    Answers answers_ = Answers::All;
};

}  // namespace hueza::test
