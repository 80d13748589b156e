#include "app/debug_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <iostream>
#include <mutex>
#include <string>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "app/startup.h"

namespace omb::app {
namespace fs = std::filesystem;

namespace {

// The tee: two pipes stand in for descriptors 1 and 2; one thread copies
// what arrives to the original console descriptor and to the log file.
struct Tee {
    int log_fd = -1;
    int real_fd[2] = {-1, -1};  // original stdout, stderr (-1: none)
    int pipe_rd[2] = {-1, -1};
    int wake_rd = -1, wake_wr = -1;  // signals that end the process
    std::atomic<bool> busy{false};
    fs::path path;
    // The log receives whole lines: a line that reaches a pipe in pieces is
    // held until its end arrives, so a line of the other stream cannot land in
    // its middle. A piece left waiting longer than kPartialWait goes in as it is.
    std::mutex log_mutex;
    std::string partial[2];
    std::chrono::steady_clock::time_point partial_since[2];
};

constexpr std::chrono::milliseconds kPartialWait{100};

Tee* g_tee = nullptr;

void write_all(int fd, const char* data, std::size_t len) {
    while (fd >= 0 && len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a failing stream is ignored and does not stop the other
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

// Appends what arrived on stream `i` to the log, up to its last line end.
void log_bytes(Tee& t, int i, const char* data, std::size_t len) {
    std::lock_guard<std::mutex> lock(t.log_mutex);
    std::string& part = t.partial[i];
    const char* end = data + len;
    const char* last_nl = end;
    while (last_nl != data && last_nl[-1] != '\n') --last_nl;
    if (last_nl != data) {
        if (!part.empty()) {
            write_all(t.log_fd, part.data(), part.size());
            part.clear();
        }
        write_all(t.log_fd, data, static_cast<std::size_t>(last_nl - data));
    }
    if (last_nl != end) {
        if (part.empty()) t.partial_since[i] = std::chrono::steady_clock::now();
        part.append(last_nl, end);
    }
}

// Writes the held pieces of lines: all of them, or those that waited too long.
void log_partials(Tee& t, bool all) {
    std::lock_guard<std::mutex> lock(t.log_mutex);
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        if (t.partial[i].empty() || (!all && now - t.partial_since[i] < kPartialWait)) continue;
        write_all(t.log_fd, t.partial[i].data(), t.partial[i].size());
        t.partial[i].clear();
    }
}

bool has_partials(Tee& t) {
    std::lock_guard<std::mutex> lock(t.log_mutex);
    return !t.partial[0].empty() || !t.partial[1].empty();
}

// Moves what is waiting in pipe `i`; false at end of file or error.
bool pump(Tee& t, int i) {
    char buf[65536];
    t.busy.store(true);
    ssize_t n = ::read(t.pipe_rd[i], buf, sizeof buf);
    if (n > 0) {
        write_all(t.real_fd[i], buf, static_cast<std::size_t>(n));
        log_bytes(t, i, buf, static_cast<std::size_t>(n));
    }
    t.busy.store(false);
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

void drain(Tee& t) {
    for (int i = 0; i < 2; ++i) {
        int pending = 0;
        while (::ioctl(t.pipe_rd[i], FIONREAD, &pending) == 0 && pending > 0)
            if (!pump(t, i)) break;
    }
}

void tee_loop(Tee* t) {
    // A console that went away (a closed pipe reader) must not kill the
    // process: with SIGPIPE blocked on this thread the write just fails.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        pollfd fds[3] = {{t->pipe_rd[0], POLLIN, 0}, {t->pipe_rd[1], POLLIN, 0}, {t->wake_rd, POLLIN, 0}};
        for (int i = 0; i < 2; ++i)
            if (!open[i]) fds[i].fd = -1;
        const int wait_ms = has_partials(*t) ? static_cast<int>(kPartialWait.count()) : -1;
        if (::poll(fds, 3, wait_ms) < 0) {
            if (errno == EINTR) continue;
            log_partials(*t, true);
            return;
        }
        if (fds[2].revents & POLLIN) {
            unsigned char sig = 0;
            if (::read(t->wake_rd, &sig, 1) == 1) {
                // Interrupted or terminated: what was printed still reaches the log.
                drain(*t);
                log_partials(*t, true);
                ::_exit(128 + sig);
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            if (fds[i].revents & POLLIN) {
                if (!pump(*t, i)) open[i] = false;
            } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                open[i] = false;
            }
        }
        log_partials(*t, !open[0] || !open[1]);
    }
}

void on_signal(int sig) {
    if (g_tee) {
        unsigned char b = static_cast<unsigned char>(sig);
        ssize_t r = ::write(g_tee->wake_wr, &b, 1);
        (void)r;
    } else {
        ::_exit(128 + sig);
    }
}

std::string now_text(bool micro) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out = buf;
    if (micro) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
                  1000000;
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(us));
        out += buf;
    }
    return out;
}

bool dir_accepts_files(const fs::path& dir) {
    std::string probe = (dir / ".ombrix-write-test-XXXXXX").string();
    int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string demangled(const std::type_info& ti) {
    int status = 0;
    char* name = abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : ti.name();
    std::free(name);
    // std::throw_with_nested wraps the thrown type; name the type that was thrown.
    const std::string nested = "std::_Nested_exception<";
    if (out.rfind(nested, 0) == 0 && out.back() == '>')
        out = out.substr(nested.size(), out.size() - nested.size() - 1);
    return out;
}

void describe_into(std::string& out, std::exception_ptr e, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        out += indent + (depth ? "caused by " : "") + demangled(typeid(ex)) + ": " + ex.what() + "\n";
        try {
            std::rethrow_if_nested(ex);
        } catch (...) {
            describe_into(out, std::current_exception(), depth + 1);
        }
    } catch (...) {
        std::type_info* ti = abi::__cxa_current_exception_type();
        out += indent + (depth ? "caused by " : "") + (ti ? demangled(*ti) : std::string("unknown")) +
               "\n";
    }
}

}  // namespace

fs::path choose_log_dir(const fs::path& script_dir, const Env& env) {
    if (dir_accepts_files(script_dir)) return script_dir;
    fs::path dir = user_state_dir_path(env);
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::string debug_log_first_line() {
    return "=== Ombrix debug-logg startar " + now_text(true) + " ===";
}

void start_debug_log(const fs::path& log_path) {
    if (g_tee) return;
    int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + log_path.string());
    ::fchmod(log_fd, 0600);
    std::string first = debug_log_first_line() + "\n";
    write_all(log_fd, first.data(), first.size());

    auto* t = new Tee;  // lives as long as the process
    t->log_fd = log_fd;
    t->path = log_path;
    std::fflush(stdout);
    std::fflush(stderr);
    std::cout.flush();
    std::cerr.flush();
    int wake[2];
    int p_out[2], p_err[2];
    if (::pipe2(wake, O_CLOEXEC) != 0 || ::pipe2(p_out, O_CLOEXEC) != 0 || ::pipe2(p_err, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create the log pipes");
    t->wake_rd = wake[0];
    t->wake_wr = wake[1];
    t->pipe_rd[0] = p_out[0];
    t->pipe_rd[1] = p_err[0];
    t->real_fd[0] = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    t->real_fd[1] = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    // Descriptors 1 and 2 become the pipes' write ends (inherited by child
    // processes, so their output is logged too).
    ::dup2(p_out[1], 1);
    ::dup2(p_err[1], 2);
    ::close(p_out[1]);
    ::close(p_err[1]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    g_tee = t;

    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    std::thread(tee_loop, t).detach();
}

fs::path debug_log_path() { return g_tee ? g_tee->path : fs::path(); }

void flush_debug_log() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    Tee* t = g_tee;
    if (!t) return;
    for (int i = 0; i < 2000; ++i) {
        int out_pending = 0, err_pending = 0;
        ::ioctl(t->pipe_rd[0], FIONREAD, &out_pending);
        ::ioctl(t->pipe_rd[1], FIONREAD, &err_pending);
        if (out_pending == 0 && err_pending == 0 && !t->busy.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    log_partials(*t, true);
}

void exit_process(int code) {
    flush_debug_log();
    ::_exit(code);
}

std::string describe_exception(std::exception_ptr e) {
    std::string out;
    if (e) describe_into(out, e, 0);
    return out;
}

std::string runtime_version_line() {
    return std::string("C++ runtime: GCC ") + __VERSION__ + ", glibc " + gnu_get_libc_version();
}

void write_crash_log(const fs::path& path, const fs::path& data_file, const std::string& trace) {
    std::string text = "OMB krasch " + now_text(false) + "\n" + runtime_version_line() + "\n" +
                       "DATA_FILE: " + data_file.string() + "\n\n" + trace;
    platform::write_file_atomic(path, text);
    ::chmod(path.c_str(), 0600);
}

}  // namespace omb::app
