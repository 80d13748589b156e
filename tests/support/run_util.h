// Runs a program or a function in a child process and collects its output.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace omb::test {

struct RunResult {
    int status = -1;      // exit code, or 128 + signal
    std::string output;   // standard output and standard error as the console saw them
};

// Forks; the child gets standard input from /dev/null and standard output and
// error into one pipe, then runs `child` (which must end the process).
inline RunResult run_child(const std::function<void()>& child) {
    int p[2];
    if (::pipe(p) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
        ::close(p[0]);
        ::close(p[1]);
        child();
        ::_exit(127);
    }
    ::close(p[1]);
    RunResult r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// Runs `argv` with exactly the environment `env`.
inline RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return run_child([&] {
        std::vector<char*> a, e;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(126);
    });
}

// Runs one of the test's own command lines (xdotool and the like, never
// outside text) against `display`; its standard output, errors dropped.
inline std::string sh_on_display(const std::string& display, const std::string& cmd) {
    const std::string full = "DISPLAY=" + display + " " + cmd + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(full.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace omb::test
