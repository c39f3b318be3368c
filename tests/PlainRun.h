// Runs the built hueza as a script runs it: no terminal, standard output and error apart.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace hueza::test {

struct Ran {
    int code = -1;
    std::string out, err;
};

struct PlainInput {
    std::string in;            // standard input; empty is /dev/null
    long long fileLimit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    std::string inFile;        // a file as standard input in place of in
    std::string outFile;       // a file (such as /dev/full) as standard output, created where missing
    bool closeIn = false, closeOut = false;
    bool asNobody = false;         // the tests run as root, whom no permission stops
    std::vector<std::string> env;  // NAME=VALUE set, or NAME= cleared, for the program alone
};

inline Ran RunPlain(const std::vector<std::string>& args, const std::string& cwd, const PlainInput& input = {}) {
    int out[2], err[2], in[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::close(in[1]);
        if (input.in.empty()) {
            if (::freopen("/dev/null", "r", stdin) == nullptr) ::_exit(126);
        } else {
            ::dup2(in[0], 0);
        }
        if (!input.inFile.empty() && ::freopen(input.inFile.c_str(), "r", stdin) == nullptr) ::_exit(126);
        if (!input.outFile.empty()) {
            const int fd = ::open(input.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
            ::close(fd);
        }
        if (input.closeIn) ::close(0);
        if (input.closeOut) ::close(1);
        if (input.asNobody) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                ::_exit(126);
        }
        if (input.fileLimit >= 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(input.fileLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (const std::string& e : input.env) {
            const size_t eq = e.find('=');
            if (eq + 1 == e.size())
                ::unsetenv(e.substr(0, eq).c_str());
            else
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(HUEZA_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HUEZA_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    // The pipe holds far more than a QK.CFG, so the input goes in whole before the output is read.
    for (size_t done = 0; done < input.in.size();) {
        const ssize_t n = ::write(in[1], input.in.data() + done, input.in.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(in[1]);
    Ran ran;
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    for (int open = 2; open > 0 && ::poll(p, 2, 4000) > 0;) {
        for (pollfd& one : p) {
            if (one.fd < 0 || one.revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(one.fd, buffer, sizeof(buffer));
            if (n > 0) {
                (one.fd == out[0] ? ran.out : ran.err).append(buffer, static_cast<size_t>(n));
                continue;
            }
            ::close(one.fd);
            one.fd = -1;
            --open;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

}  // namespace hueza::test
