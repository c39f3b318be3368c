// HUEZA on the host: the program on the stand-in PC-98, shown in the user's terminal.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Batch.h"
#include "CommandLine.h"
#include "Demo.h"
#include "flow/Program.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostDos.h"
#include "platform/host/Terminal.h"

namespace {

using namespace hueza;

int Edit(const std::vector<std::string>& files, const std::string& cwd) {
    Machine machine;
    HostDos dos(cwd);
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
    }
    terminal.Finish();
    // A start-up refusal has shown only the PC-98's own lines; the reason follows in English.
    if (code == 1 && !machine.Text().Cleared()) {
        std::string why = OperandRefusal(files.size());
        if (why.empty()) why = TargetRefusal(files.empty() ? std::string(DefaultTargetPath) : files[0], cwd);
        std::fputs(why.c_str(), stderr);
    }
    return code;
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
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fputs(line.error.c_str(), stderr);
        return UsageError;
    }
    if (line.mode == Mode::Help || line.mode == Mode::Version) {
        std::fputs((line.mode == Mode::Help ? UsageText() : VersionText()).c_str(), stdout);
        return 0;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) {
        std::perror("hueza: current directory");
        return 1;
    }
    // Past a file-size limit a write is to fail with EFBIG and be reported, not end the process
    // with the target half written and the terminal raw.
    std::signal(SIGXFSZ, SIG_IGN);
    if (line.mode == Mode::Edit) return Edit(line.files, cwd);
    if (line.mode == Mode::Demo) return Demo(cwd);
    HostDos dos(cwd);
    return RunBatch(line, dos, {std::cin, std::cout, std::cerr});
}
