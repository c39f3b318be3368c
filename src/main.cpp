// HUEZA on the host: the program on the stand-in PC-98, shown in the user's terminal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "flow/Program.h"
#include "frontdoor/Batch.h"
#include "frontdoor/CommandLine.h"
#include "frontdoor/Demo.h"
#include "frontdoor/Target.h"
#include "platform/pc98/HostConsole.h"
#include "platform/pc98/HostDos.h"
#include "platform/posix/HostImages.h"
#include "platform/posix/Terminal.h"

namespace {

using namespace hueza;

// The editor on the DOS that holds the target; target null where there is none to open.
int Edit(const std::vector<std::string>& files, const std::string& cwd, const Target* target = nullptr) {
    Machine machine;
    HostDos hostDos(cwd);
    HostDos& dos = target != nullptr && target->InImage() ? target->Dos() : hostDos;
    Terminal terminal(machine, STDIN_FILENO, STDOUT_FILENO);
    HostConsole con(machine, dos, terminal, files, [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
    terminal.Start();
    int code = 0;
    try {
        RunHueza(con);
    } catch (const ProgramEnd& end) {
        code = end.code;
    } catch (const InputEnded&) {
        terminal.Finish();
        std::fputs("hueza: the keyboard input ended; the target file was not written.\n", stderr);
        return 1;
    } catch (const OutputNotATerminal&) {
        terminal.Finish();
        std::fputs(
            "hueza: standard output is not a terminal, which the editor needs; without a screen, use "
            "--print, --export, --apply or --diff (hueza --help)\n",
            stderr);
        return UsageError;
    } catch (const LeftAtNotice&) {
        terminal.Finish();
        std::fputs("hueza: left at the size notice; the target file was not written.\n", stderr);
        return 0;
    }
    terminal.Finish();
    // A write the image refused says why; damage the volume showed, only when it ended the run.
    const std::string problem = target != nullptr ? target->WriteRefusal(code != 0) : std::string();
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        return code;
    }
    // A start-up refusal has shown only the PC-98's own lines; the reason follows in English.
    if (code == 1 && !machine.Text().Cleared()) {
        std::string why = OperandRefusal(files.size());
        const std::string file = files.empty() ? std::string(DefaultTargetPath) : files[0];
        // A host file tried as an image first is refused as both where it is neither.
        if (why.empty())
            why = target != nullptr ? target->Read(TargetAccess::ReadWrite).refusal
                                    : ReadTargetFile(file, cwd, TargetAccess::ReadWrite).refusal;
        if (why.empty())
            why = "hueza: " + file + ": refused at the start; it could not be opened for reading and writing\n";
        std::fputs(why.c_str(), stderr);
    }
    return code;
}

bool Closed(int fd) { return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

// Every write to standard output, its flush and its close: a script is never told of success when
// the output went nowhere (a full disk, /dev/full, a closed descriptor). False after one line on
// standard error.
bool OutputWritten(bool closedAtStart) {
    errno = 0;
    std::cout.flush();
    int error = errno;
    // A closed output is /dev/null by now, which takes every byte: nothing reached the caller.
    if (closedAtStart) error = EBADF;
    bool written = !closedAtStart && std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (written && ::close(STDOUT_FILENO) != 0) {
        written = false;
        error = errno;
    }
    if (!written) std::fprintf(stderr, "hueza: standard output: %s\n", std::strerror(error != 0 ? error : EIO));
    return written;
}

// A closed descriptor 0-2 would go to the first file or pipe opened, which would then be read as
// the keyboard or written as the screen: each closed one is /dev/null instead.
void OpenClosedStandardFiles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
        if (null > fd) ::close(null);
    }
}

// The directory of the running program, where the build or the package put the demo target.
std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

int Demo(const std::string& cwd) {
    std::string why;
    const std::string copy = CopyDemoTarget(ProgramDirectory(), why);
    if (copy.empty()) {
        std::fputs(why.c_str(), stderr);
        return 1;
    }
    const int code = Edit({copy}, cwd);
    // After the screen, so the line is the last the user sees; the copy stays to be looked at.
    std::fprintf(stderr, "hueza: the demo edited a copy, %s\n", copy.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file that would take their place.
    const bool inputClosed = Closed(STDIN_FILENO), outputClosed = Closed(STDOUT_FILENO);
    // Past a file-size limit a write is to fail with EFBIG and be reported, not end the process
    // with the target half written and the terminal raw.
    std::signal(SIGXFSZ, SIG_IGN);
    OpenClosedStandardFiles();
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fputs(line.error.c_str(), stderr);
        return UsageError;
    }
    if (line.mode == Mode::Help || line.mode == Mode::Version) {
        std::fputs((line.mode == Mode::Help ? UsageText() : VersionText()).c_str(), stdout);
        return OutputWritten(outputClosed) ? 0 : 1;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) {
        std::perror("hueza: current directory");
        return 1;
    }
    HostDos dos(cwd);
    HostImages images;
    if (line.mode == Mode::Edit) {
        if (TargetOperands(line).empty()) return Edit(line.files, cwd);
        const std::unique_ptr<Target> target = OpenTarget(line.files[0], dos, images);
        if (target->problem != TargetProblem::None) {
            std::fputs(target->Message().c_str(), stderr);
            std::fputs(target->Listing().c_str(), stdout);
            OutputWritten(outputClosed);  // its line where the listing went nowhere; the status is the same
            return 1;
        }
        if (!target->InImage()) return Edit(line.files, cwd, target.get());
        if (const TargetRead read = target->Read(TargetAccess::ReadWrite); read.Refused()) {
            std::fputs(read.refusal.c_str(), stderr);
            return 1;
        }
        target->Dos().RefuseChildren("E and C are not available on a disk image: the tools work on host files.");
        return Edit({target->path}, cwd, target.get());
    }
    if (line.mode == Mode::Demo) return Demo(cwd);
    const int code = RunBatch(line, dos, {std::cin, std::cout, std::cerr, inputClosed}, images);
    if (OutputWritten(outputClosed)) return code;
    return line.mode == Mode::Diff ? DiffTrouble : std::max(code, 1);
}
