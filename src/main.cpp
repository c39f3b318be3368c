// HUEZA on the host: the program on the stand-in PC-98, shown in the user's terminal.
#include <fcntl.h>
#include <sys/stat.h>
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
#include "platform/pc98/HostWords.h"
#include "platform/posix/HostImages.h"
#include "platform/posix/Terminal.h"

namespace {

using namespace hueza;

// The editor on the DOS that holds the target; target null where there is none to open. written
// takes the files the run wrote and kept, as that DOS names them.
int Edit(const std::vector<std::string>& files, const std::string& cwd, const Target* target = nullptr,
         std::vector<std::string>* written = nullptr) {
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
        std::fputs(Tr("hueza: the keyboard input ended; the target file was not written.\n"), stderr);
        return 1;
    } catch (const OutputNotATerminal&) {
        terminal.Finish();
        std::fputs(Tr("hueza: standard output is not a terminal, which the editor needs; without a screen, use "
                      "--print, --export, --apply or --diff (hueza --help)\n"),
                   stderr);
        return UsageError;
    } catch (const LeftAtNotice&) {
        terminal.Finish();
        std::fputs(Tr("hueza: left at the size notice; the target file was not written.\n"), stderr);
        return 0;
    }
    terminal.Finish();
    if (written != nullptr) *written = dos.Kept();
    // A write the image refused says why; damage the volume showed, only when it ended the run.
    const std::string problem = target != nullptr ? target->WriteRefusal(code != 0) : std::string();
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        return code;
    }
    // A start-up refusal has shown only the PC-98's own lines; the reason follows in English.
    if (code == 1 && !machine.Text().Cleared()) {
        // A host file tried as an image first is refused as both where it is neither.
        std::string why = target != nullptr ? target->Read(TargetAccess::ReadWrite).refusal : std::string();
        if (why.empty()) why = StartRefusal(files, cwd);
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
    if (!written) std::fprintf(stderr, "hueza: %s: %s\n", Tr("standard output"), SystemError(error != 0 ? error : EIO));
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

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Demo(const std::string& cwd) {
    std::string why;
    const std::string copy = CopyDemoTarget(ProgramDirectory(), why);
    if (copy.empty()) {
        std::fputs(why.c_str(), stderr);
        return 1;
    }
    std::vector<std::string> written;
    const int code = Edit({copy}, cwd, nullptr, &written);
    // After the screen, so the line is the last the user sees; the copy stays to be looked at, and
    // so does what [F] wrote beside it.
    std::string beside;
    for (const std::string& path : written)
        if (path != copy) beside += (beside.empty() ? "" : ", ") + ShownName(path);
    std::string line = Tr("the demo edited a copy, %s", copy);
    if (!beside.empty()) line += Tr("; [F] wrote %s", beside);
    std::fprintf(stderr, "hueza: %s\n", line.c_str());
    return code;
}

// The editor on a target in an image; after the screen, what went into the image, in the form
// FILE takes. A save that failed has said so on the screen.
int EditInImage(const Target& target, const std::string& cwd) {
    std::vector<std::string> written;
    const int code = Edit({target.path}, cwd, &target, &written);
    for (const std::string& path : written)
        if (code == 0 || path != target.path)
            std::fputs(WrittenLine(HostSpelling({target.where.image, target.where.partition, path})).c_str(), stderr);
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
    // Before any line is made; the build's own catalogue where the program has not been installed.
    const std::string here = ProgramDirectory();
    ChooseLanguage(IsDirectory(here + "/locale") ? here + "/locale" : here + "/../share/locale");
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
        const int e = errno;
        std::fprintf(stderr, "hueza: %s: %s\n", Tr("current directory"), SystemError(e));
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
        // A host file's refusals are the program's, on the PC-98 screen; an image's are said before,
        // as only the front door knows the image's words (read-only, write-protected).
        if (!target->InImage()) return Edit({target->path}, cwd, target.get());
        if (const TargetRead read = target->Read(TargetAccess::ReadWrite); read.Refused()) {
            std::fputs(read.refusal.c_str(), stderr);
            return 1;
        }
        return EditInImage(*target, cwd);
    }
    if (line.mode == Mode::Demo) return Demo(cwd);
    const int code = RunBatch(line, dos, {std::cin, std::cout, std::cerr, inputClosed}, images);
    if (OutputWritten(outputClosed)) return code;
    return line.mode == Mode::Diff ? DiffTrouble : std::max(code, 1);
}
