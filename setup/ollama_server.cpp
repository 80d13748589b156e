#include "setup/ollama_server.h"

#include "app/startup.h"
#include "platform/detached.h"
#include "platform/http_client.h"
#include "platform/log_sink.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace omb::setup {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_loopback(std::string_view host) {
    return host == "localhost" || host == "::1" || host.substr(0, 4) == "127.";
}

}  // namespace

std::optional<OllamaAddress> parse_ollama_host(std::optional<std::string_view> value) {
    std::string_view v = value.value_or("");
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v.substr(0, 7) == "http://") v.remove_prefix(7);
    else if (v.find("://") != std::string_view::npos) return std::nullopt;
    while (!v.empty() && v.back() == '/') v.remove_suffix(1);

    OllamaAddress a;
    std::string_view host = v, port;
    if (!v.empty() && v.front() == '[') {
        std::size_t close = v.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = v.substr(1, close - 1);
        std::string_view rest = v.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (std::size_t colon = v.rfind(':'); colon != std::string_view::npos) {
        if (v.find(':') != colon) return std::nullopt;  // a bare IPv6 address needs brackets
        host = v.substr(0, colon);
        port = v.substr(colon + 1);
    }
    if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
    if (host.find_first_of("/?#@ \t") != std::string_view::npos) return std::nullopt;
    if (!port.empty()) {
        if (!all_digits(port)) return std::nullopt;
        a.port = std::atoi(std::string(port).c_str());
        if (a.port < 1 || a.port > 65535) return std::nullopt;
    }
    a.host = host;
    a.loopback = is_loopback(host);
    const bool v6 = a.host.find(':') != std::string::npos;
    a.shown = (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
    a.base_url = "http://" + a.shown;
    return a;
}

std::optional<OllamaAddress> ollama_address() {
    const char* v = std::getenv("OLLAMA_HOST");
    return parse_ollama_host(v ? std::optional<std::string_view>(v) : std::nullopt);
}

int start_detached_serve(const std::string& ollama, const std::string& log_path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(log_path).parent_path(), ec);
    std::string why;
    const pid_t pid = platform::start_detached({ollama, "serve"}, log_path, {}, &why);
    if (pid < 0) {
        platform::log_line("  ⚠️ Cannot start ollama serve: " + why);
        return 0;
    }
    return pid;
}

ServerStarter::ServerStarter() {
    seams_.answers = [](const OllamaAddress& a) {
        try {
            return platform::http::get(a.base_url + "/api/tags", 2.0).status == 200;
        } catch (const std::exception&) {
            return false;
        }
    };
    seams_.start_serve = [](const std::string& ollama) {
        auto log = app::user_state_dir_path(app::Env::from_process()) / "ollama_serve.log";
        return start_detached_serve(ollama, log.string());
    };
}

ServerCheck ServerStarter::ensure(const std::string& ollama, const std::optional<OllamaAddress>& address) {
    ServerCheck c;
    if (!address) {
        c.message = "Ollama is installed but OLLAMA_HOST is not an address it can be reached at";
        return c;
    }
    const std::string not_answering = "Ollama is installed but does not answer at " + address->shown;
    if (seams_.answers(*address)) {
        c.state = ServerState::answering;
        return c;
    }
    {
        // One start per process: a server that died or never came up is
        // reported, not restarted behind the user's back.
        std::lock_guard lock(mutex_);
        if (!address->loopback || tried_start_) {
            c.message = not_answering;
            return c;
        }
        tried_start_ = true;
    }
    platform::log_line("  🦙 Starting ollama serve for " + address->shown);
    c.started_pid = seams_.start_serve(ollama);
    if (c.started_pid > 0) {
        auto until = std::chrono::steady_clock::now() + seams_.wait;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(seams_.poll);
            if (seams_.answers(*address)) {
                c.state = ServerState::started;
                return c;
            }
        }
    }
    c.message = not_answering;
    return c;
}

ServerCheck ensure_ollama_server(const std::string& ollama) {
    static ServerStarter starter;
    return starter.ensure(ollama, ollama_address());
}

}  // namespace omb::setup
