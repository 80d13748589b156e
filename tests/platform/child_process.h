// A child process with its standard input and output as pipes, for tests
// that drive a program (wish, a window manager, our probe) on a private display.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace omb::test {

// A child process with DISPLAY set, its standard input and output as pipes.
class Child {
public:
    // `display` empty: no DISPLAY at all.
    Child(const std::vector<std::string>& argv, const std::string& display) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> env_s{"PATH=/usr/bin:/bin", "HOME=/tmp", "LANG=C.UTF-8"};
        if (!display.empty()) env_s.push_back("DISPLAY=" + display);
        std::vector<char*> env, args;
        for (auto& e : env_s) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> a = argv;
        for (auto& s : a) args.push_back(s.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, a[0].c_str(), &fa, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Child() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    void send(const std::string& s) { (void)!::write(to_, s.data(), s.size()); }
    // The next line of output, or "" after `timeout`.
    std::string line(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            pollfd p{from_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0) return "";
            char chunk[256];
            ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Closes standard input and waits for the exit status (-1: killed or not started).
    int wait_exit() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
        int st = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &st, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buf_;
};


}  // namespace omb::test
