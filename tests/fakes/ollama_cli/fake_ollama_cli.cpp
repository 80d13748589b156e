// Fake `ollama` command line for tests. Scripted by environment variables:
//   FAKE_OLLAMA_STATE      file of installed model names, one a line (shared
//                          with whatever fake server a test runs)
//   FAKE_OLLAMA_ARGV_LOG   each call appends its arguments, tab-separated
//   FAKE_OLLAMA_PULL_EXIT  exit code of `pull` (default 0; non-zero adds nothing)
//   FAKE_OLLAMA_STEP_MS    pause between progress lines of `pull` (default 20)
//   FAKE_OLLAMA_DELAY_MS   pause before any command does its work
//   FAKE_OLLAMA_BAD_UTF8   when set, `pull` also writes an invalid byte
//   FAKE_OLLAMA_SERVE_SILENT  when set, `serve` runs but never answers
//   FAKE_OLLAMA_SERVE_PID  `serve` writes its process id to this file (so a
//                          test can end the server it caused to start)
// `serve` answers GET /api/tags at OLLAMA_HOST (127.0.0.1:port) with the
// models of the state file.
// `pull` writes progress to standard error the way the runtime does: a
// redrawn bar ending in CR, wrapped in cursor escape codes.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::string env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::vector<std::string> read_models() {
    std::vector<std::string> models;
    std::ifstream in(env("FAKE_OLLAMA_STATE"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) models.push_back(line);
    return models;
}

void write_models(const std::vector<std::string>& models) {
    std::string path = env("FAKE_OLLAMA_STATE");
    if (path.empty()) return;
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (auto& m : models) out << m << '\n';
    }
    std::rename(tmp.c_str(), path.c_str());
}

void pause_ms(long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int pull(const std::string& id) {
    long step = std::atol(env("FAKE_OLLAMA_STEP_MS", "20").c_str());
    std::fprintf(stderr, "\x1b[?25lpulling manifest \x1b[K\r");
    std::fflush(stderr);
    for (int pct : {0, 37, 100}) {
        pause_ms(step);
        std::fprintf(stderr, "\x1b[?25l\x1b[1Gpulling 2bada8a74506: %3d%% ▕████▏ 1.2 GB/3.0 GB \x1b[K\x1b[?25h\r", pct);
        std::fflush(stderr);
    }
    if (!env("FAKE_OLLAMA_BAD_UTF8").empty()) std::fprintf(stderr, "verifying sha256 \xff digest\n");
    int code = std::atoi(env("FAKE_OLLAMA_PULL_EXIT", "0").c_str());
    if (code != 0) {
        std::fprintf(stderr, "\x1b[?25hError: pull model manifest: file does not exist\n");
        return code;
    }
    auto models = read_models();
    bool have = false;
    for (auto& m : models) have = have || m == id;
    if (!have) models.push_back(id);
    write_models(models);
    std::fprintf(stderr, "writing manifest \x1b[K\nsuccess \x1b[K\x1b[?25h\n");
    return 0;
}

int serve() {
    if (std::string pidfile = env("FAKE_OLLAMA_SERVE_PID"); !pidfile.empty())
        std::ofstream(pidfile, std::ios::app) << getpid() << '\n';
    std::string host = env("OLLAMA_HOST", "127.0.0.1:11434");
    std::size_t colon = host.rfind(':');
    if (!env("FAKE_OLLAMA_SERVE_SILENT").empty() || colon == std::string::npos)
        for (;;) pause_ms(1000);
    httplib::Server server;
    server.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
        std::string body = "{\"models\":[";
        bool first = true;
        for (auto& m : read_models()) {
            body += (first ? "" : ",") + std::string("{\"name\":\"") + m + "\"}";
            first = false;
        }
        res.set_content(body + "]}", "application/json");
    });
    std::fprintf(stderr, "Listening on %s\n", host.c_str());
    return server.listen(host.substr(0, colon), std::atoi(host.c_str() + colon + 1)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string log = env("FAKE_OLLAMA_ARGV_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i) out << (i > 1 ? "\t" : "") << argv[i];
        out << '\n';
    }
    pause_ms(std::atol(env("FAKE_OLLAMA_DELAY_MS", "0").c_str()));
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "list") {
        std::printf("NAME                ID              SIZE      MODIFIED\n");
        for (auto& m : read_models()) std::printf("%-19s 2bada8a74506    3.0 GB    2 days ago\n", m.c_str());
        return 0;
    }
    if (cmd == "pull" && argc == 3) return pull(argv[2]);
    if (cmd == "stop" && argc == 3) return 0;
    if (cmd == "rm" && argc == 3) {
        auto models = read_models();
        std::vector<std::string> kept;
        for (auto& m : models)
            if (m != argv[2]) kept.push_back(m);
        if (kept.size() == models.size()) {
            std::fprintf(stderr, "Error: model '%s' not found\n", argv[2]);
            return 1;
        }
        write_models(kept);
        std::printf("deleted '%s'\n", argv[2]);
        return 0;
    }
    if (cmd == "serve") return serve();
    std::fprintf(stderr, "Error: unknown command\n");
    return 1;
}
