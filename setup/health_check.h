// The start-up health check: what the chosen processing needs and what is
// missing (the local runtime, a local model, the speech model), as the rows
// of the recovery dialog in their order. No Tk; the runtime's commands and
// the cache come through seams.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/ollama_cli.h"
#include "setup/ollama_server.h"

namespace omb::setup {

enum class IssueKind { ollama_missing, ollama_no_model, whisper_missing };

// "ollama_missing", "ollama_no_model", "whisper_missing".
std::string_view issue_kind_name(IssueKind kind);

struct Issue {
    IssueKind kind;
    std::string description;
};

// The UI-string lookup: pack key and fallback text.
using UiText = std::function<std::string(std::string_view key, std::string_view fallback)>;

struct HealthSeams {
    std::string ai_consent;                                   // "" counts as local
    std::function<std::optional<std::string>()> find_ollama;  // the runtime, or none
    std::function<ServerCheck(const std::string& ollama)> ensure_server;
    std::function<ListResult(const std::string& ollama)> list;
    bool engine_loaded = false;
    std::string speech_model;  // the engine settings' model; "" skips the speech test
    std::filesystem::path cache_root;
    UiText text;
    std::function<void(const std::string& line)> log;
};

// Every finding is logged with "[verify_setup] ".
std::vector<Issue> find_setup_issues(const HealthSeams& seams);

}  // namespace omb::setup
