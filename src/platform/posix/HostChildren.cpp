// Child programs on POSIX (pc98/PerPlatform.h).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/pc98/PerPlatform.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it to the program

namespace hueza {

namespace {

// How a child starts: in the current directory, with SIGINT and SIGQUIT at their defaults (Ctrl+C
// and Ctrl+\ while the child has the terminal are the child's), and SIGXFSZ too (ignored by HUEZA only).
struct ChildStart {
    explicit ChildStart(const std::string& directory) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGQUIT, SIGXFSZ}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~ChildStart() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ChildStart(const ChildStart&) = delete;
    ChildStart& operator=(const ChildStart&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// While the child runs, the keys that signal its terminal's process group do not end HUEZA.
struct InterruptsIgnored {
    InterruptsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &oldInt);
        ::sigaction(SIGQUIT, &ignore, &oldQuit);
    }
    ~InterruptsIgnored() {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

    struct sigaction oldInt {
    }, oldQuit{};
};

}  // namespace

int RunChild(const std::string& directory, const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const InterruptsIgnored ignored;
    pid_t pid = 0;
    int rc;
    {
        ChildStart start(directory);
        rc = ::posix_spawnp(&pid, program.c_str(), &start.actions, &start.attributes, argv.data(), environ);
    }
    if (rc != 0) return 127;  // like DOS: a program that cannot be run just does not run
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

std::string FindOnPath(std::string_view directories, std::string_view program) {
    while (!directories.empty()) {
        const size_t end = std::min(directories.find(':'), directories.size());
        const std::string_view directory = directories.substr(0, end);
        directories.remove_prefix(end < directories.size() ? end + 1 : end);
        if (!directory.starts_with('/')) continue;  // the current directory is no place to take a program from
        std::string candidate = std::string(directory) + "/" + std::string(program);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace hueza
