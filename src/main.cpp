// HUEZA on the host: the program on the stand-in PC-98, shown in the user's terminal.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "batch/Batch.h"
#include "flow/Program.h"
#include "platform/host/HostConsole.h"
#include "platform/host/Terminal.h"

int main(int argc, char** argv) {
    using namespace hueza;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) {
        std::perror("hueza: current directory");
        return 1;
    }
    // Past a file-size limit a write is to fail with EFBIG and be reported, not end the process
    // with the target half written and the terminal raw.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    BatchRequest request;
    if (std::string error; BatchArguments(args, request, error)) {
        if (!error.empty()) {
            std::cerr << "hueza: " << error << '\n';
            return BatchTrouble;
        }
        return RunBatch(request, cwd, {std::cin, std::cout, std::cerr});
    }
    Machine machine;
    HostDos dos(cwd);
    Terminal terminal(machine, STDIN_FILENO, STDOUT_FILENO);
    HostConsole con(machine, dos, terminal, args,
                    [](const std::string& name) -> std::optional<std::string> {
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
    return code;
}
