#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace omb::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After the program itself has ended, output still in flight is read for at
// most this long; a child it left running may hold the pipes open for ever.
constexpr milliseconds kLinger{500};

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Becomes readable when the process has ended; -1 where the kernel has none.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    return -1;
}

// True once the process has ended; it stays a zombie (so its process group
// number cannot be reused) until it is reaped.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

struct Stream {
    Fd fd;
    std::string* capture;
    const std::function<void(std::string_view)>* callback;
    // Reads what is there; false at end of file.
    bool pump() {
        char buf[16384];
        for (;;) {
            ssize_t n = ::read(fd.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) return false;
            std::string_view chunk(buf, static_cast<std::size_t>(n));
            if (*callback) (*callback)(chunk);
            else capture->append(chunk);
            if (static_cast<std::size_t>(n) < sizeof buf) return true;
        }
    }
};

}  // namespace

ProcessResult run_process(const ProcessOptions& o) {
    ProcessResult r;
    if (o.argv.empty() || o.argv[0].empty()) {
        r.error = "no program was named";
        return r;
    }
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        r.error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return r;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        r.error = std::string("cannot create a pipe: ") + std::strerror(errno);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return r;
    }
    Stream streams[2] = {{Fd(out_pipe[0]), &r.out, &o.on_stdout}, {Fd(err_pipe[0]), &r.err, &o.on_stderr}};
    Fd out_write(out_pipe[1]), err_write(err_pipe[1]);

    SpawnSetup s;
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, out_write.fd, 1);
    posix_spawn_file_actions_adddup2(&s.actions, err_write.fd, 2);
    // Nothing else of ours reaches it: not the debug log, not a display connection.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    // A group of its own: a time-out can end everything it started, and a
    // Ctrl+C meant for this program does not reach it.
    posix_spawnattr_setpgroup(&s.attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.attr, &none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &s.actions, &s.attr, argv.data(), environ);
    out_write.reset();
    err_write.reset();
    if (rc != 0) {
        r.error = "cannot start " + o.argv[0] + ": " + std::strerror(rc);
        return r;
    }
    for (Stream& st : streams) ::fcntl(st.fd.fd, F_SETFL, O_NONBLOCK);
    Fd pidfd(open_pidfd(pid));

    const auto start = Clock::now();
    bool open[2] = {true, true};
    bool ended = false, timed_out = false, killed = false;
    Clock::time_point ended_at{}, term_at{};
    try {
        for (;;) {
            const auto now = Clock::now();
            if (!ended && has_ended(pid)) {
                ended = true;
                ended_at = now;
            }
            if (ended && ((!open[0] && !open[1]) || now - ended_at >= kLinger)) break;
            if (!timed_out && o.timeout.count() > 0 && now - start >= o.timeout) {
                timed_out = true;
                term_at = now;
                ::kill(-pid, SIGTERM);
            }
            if (timed_out && !killed && (ended || now - term_at >= o.kill_grace)) {
                // Whatever of the group is still there, including children that
                // ignored SIGTERM or outlived the program itself.
                killed = true;
                ::kill(-pid, SIGKILL);
            }

            // Sleep until output, the end of the process or the next deadline.
            milliseconds wait{-1};
            auto until = [&](Clock::time_point t) {
                auto left = std::chrono::ceil<milliseconds>(t - now);
                if (left.count() < 0) left = milliseconds{0};
                if (wait.count() < 0 || left < wait) wait = left;
            };
            if (ended) until(ended_at + kLinger);
            else if (pidfd.fd < 0) until(now + milliseconds{20});
            if (!timed_out && o.timeout.count() > 0) until(start + o.timeout);
            if (timed_out && !killed) until(term_at + o.kill_grace);

            pollfd fds[3] = {{open[0] ? streams[0].fd.fd : -1, POLLIN, 0},
                             {open[1] ? streams[1].fd.fd : -1, POLLIN, 0},
                             {ended ? -1 : pidfd.fd, POLLIN, 0}};
            const int n = ::poll(fds, 3, static_cast<int>(wait.count()));
            if (n < 0 && errno != EINTR) break;
            for (int i = 0; i < 2 && n > 0; ++i)
                if (open[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    open[i] = streams[i].pump();
        }
    } catch (...) {
        // A callback threw: nothing of the group may be left behind.
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw;
    }
    if (!ended) ::kill(-pid, SIGKILL);  // poll itself failed: end it rather than leave it unreaped

    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped != pid) {  // someone else reaped it: say so rather than guess
        r.outcome = timed_out ? ProcessOutcome::timed_out : ProcessOutcome::exited;
        r.error = std::string("its exit status was lost: ") + std::strerror(errno);
        return r;
    }
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (timed_out) r.outcome = ProcessOutcome::timed_out;
    else if (WIFSIGNALED(status)) r.outcome = ProcessOutcome::signalled;
    else r.outcome = ProcessOutcome::exited;
    return r;
}

}  // namespace omb::platform
