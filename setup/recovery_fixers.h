// The recovery dialog's fixers, one per issue kind, each on a detached
// thread of its own: the missing runtime (its download page, Retry, a poll
// every 60 s, then a model), the missing local model (`ollama pull` with its
// percentage and heartbeat) and the missing speech model (the hub download
// with its total, size poll and stall check). They change the dialog only
// through the RecoveryContext.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "setup/health_check.h"
#include "setup/ollama_cli.h"
#include "setup/ollama_server.h"
#include "setup/recovery_queue.h"

namespace omb::setup {

struct FixerSeams {
    UiText text;
    std::function<std::optional<std::string>()> find_ollama;
    std::function<ServerCheck(const std::string& ollama)> ensure_server;
    std::function<ListResult(const std::string& ollama)> list;
    std::function<PullResult(const std::string& ollama, const std::string& model,
                             const std::function<void(const std::string&)>& on_line)>
        pull;
    std::function<bool(const std::string& url)> open_url;
    std::string download_page;  // the runtime's download page
    std::string site_name;      // shown on its button: "ollama.com"
    std::string small_model;    // the Small tier's model id
    std::string speech_model;   // repository id
    std::filesystem::path cache_root;
    // The expected bytes of the speech model's files (throws on failure), and
    // its download into the cache (blocking, throws on failure).
    std::function<std::uint64_t(const std::string& repo)> speech_total;
    std::function<void(const std::string& repo)> speech_download;
};

// The real runtime, browser and hub, the cache at `cache_root`.
FixerSeams real_fixer_seams(UiText text, std::string small_model, std::string speech_model,
                            std::filesystem::path cache_root);

// Starts the fixer of `kind` on a detached thread.
void start_fixer(IssueKind kind, const std::shared_ptr<RecoveryContext>& ctx,
                 const std::shared_ptr<const FixerSeams>& seams);

}  // namespace omb::setup
