#include "setup/ollama_cli.h"

#include "platform/process.h"
#include "platform/utf8.h"
#include "setup/executable_search.h"
#include "setup/model_tiers.h"
#include "setup/output_lines.h"

#include <mutex>

namespace omb::setup {

namespace {

platform::ProcessResult run(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
    platform::ProcessOptions o;
    o.argv = std::move(argv);
    o.timeout = timeout;
    o.kill_grace = std::chrono::seconds(1);
    return platform::run_process(o);
}

}  // namespace

std::optional<std::string> find_ollama(const std::string& path) {
    return find_executable("ollama", path, {"/usr/local/bin/ollama", "/usr/bin/ollama"});
}

std::optional<std::string> find_ollama() { return find_ollama(path_env()); }

ListResult ollama_list(const std::string& ollama) {
    ListResult l;
    auto r = run({ollama, "list"}, std::chrono::seconds(10));
    l.ran = r.outcome == platform::ProcessOutcome::exited;
    l.exit_code = r.exit_code;
    l.out = utf8_sanitize(r.out);
    l.err = utf8_sanitize(r.err);
    l.models = parse_model_list(l.out);
    return l;
}

PullResult ollama_pull(const std::string& ollama, const std::string& model_id,
                       const std::function<void(const std::string&)>& on_line) {
    PullResult p;
    if (!is_valid_model_id(model_id)) {
        p.error = "Invalid model name";
        return p;
    }
    // Both streams feed one splitter, in the order the chunks arrive.
    OutputLines lines([&](const std::string& line) {
        if (on_line) on_line(line);
    });
    platform::ProcessOptions o;
    o.argv = {ollama, "pull", model_id};
    o.on_stdout = [&](std::string_view b) { lines.feed(b); };
    o.on_stderr = [&](std::string_view b) { lines.feed(b); };
    auto r = platform::run_process(o);
    lines.finish();
    if (r.outcome == platform::ProcessOutcome::exited) p.exit_code = r.exit_code;
    if (r.outcome == platform::ProcessOutcome::exited && r.exit_code == 0) {
        p.ok = true;
    } else if (r.outcome == platform::ProcessOutcome::not_started) {
        p.error = r.error;
    } else if (r.outcome == platform::ProcessOutcome::exited) {
        p.error = "exit code " + std::to_string(r.exit_code);
    } else {
        p.error = "ended by signal " + std::to_string(r.signal);
    }
    return p;
}

void ollama_stop(const std::string& ollama, const std::string& model_id) {
    if (!is_valid_model_id(model_id)) return;
    run({ollama, "stop", model_id}, std::chrono::seconds(10));
}

bool ollama_rm(const std::string& ollama, const std::string& model_id) {
    if (!is_valid_model_id(model_id)) return false;
    auto r = run({ollama, "rm", model_id}, std::chrono::seconds(30));
    return r.outcome == platform::ProcessOutcome::exited && r.exit_code == 0;
}

}  // namespace omb::setup
