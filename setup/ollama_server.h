// Making sure the local runtime's server answers before its commands run:
// `ollama list` and `ollama pull` talk to `ollama serve`. When the runtime is
// installed and its loopback address does not answer, `ollama serve` is
// started once per process in a session of its own (it keeps running after
// this program quits, as the runtime's own service would).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace omb::setup {

struct OllamaAddress {
    std::string host;      // as written, without brackets
    int port = 11434;
    bool loopback = true;  // only such an address is worth starting a server for
    std::string base_url;  // "http://host:port"
    std::string shown;     // "host:port", for messages
};

// The address OLLAMA_HOST names ("host", "host:port", ":port",
// "http://host:port", "[::1]:port"); unset or empty: 127.0.0.1:11434. None
// when it cannot be read.
std::optional<OllamaAddress> parse_ollama_host(std::optional<std::string_view> value);
// This process's OLLAMA_HOST, read as above.
std::optional<OllamaAddress> ollama_address();

enum class ServerState { answering, started, not_answering };

struct ServerCheck {
    ServerState state = ServerState::not_answering;
    std::string message;  // for not_answering: "Ollama is installed but does not answer at {address}"
    int started_pid = 0;  // the server this call started, if any
};

class ServerStarter {
public:
    struct Seams {
        std::function<bool(const OllamaAddress&)> answers;  // GET /api/tags gives 200
        // Starts `ollama serve` detached; the process id, or 0.
        std::function<int(const std::string& ollama)> start_serve;
        std::chrono::milliseconds wait{10000};
        std::chrono::milliseconds poll{250};
    };
    ServerStarter();  // the real HTTP check and start
    explicit ServerStarter(Seams seams) : seams_(std::move(seams)) {}

    // Blocks up to `wait` after a start; call it off the GUI thread.
    ServerCheck ensure(const std::string& ollama, const std::optional<OllamaAddress>& address);

private:
    Seams seams_;
    std::mutex mutex_;
    bool tried_start_ = false;
};

// The process's starter, for the real address.
ServerCheck ensure_ollama_server(const std::string& ollama);

// Starts `ollama serve` in its own session, standard input /dev/null and its
// output appended to `log_path` (created 0600); a thread reaps it. 0 on failure.
int start_detached_serve(const std::string& ollama, const std::string& log_path);

}  // namespace omb::setup
