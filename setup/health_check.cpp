#include "setup/health_check.h"

#include "engine/whisper/hf_cache_scan.h"
#include "engine/whisper/hf_hub.h"
#include "platform/utf8.h"

#include <algorithm>

namespace omb::setup {

std::string_view issue_kind_name(IssueKind kind) {
    switch (kind) {
        case IssueKind::ollama_missing: return "ollama_missing";
        case IssueKind::ollama_no_model: return "ollama_no_model";
        case IssueKind::whisper_missing: return "whisper_missing";
    }
    return "";
}

namespace {

// The non-blank lines of `text`, trimmed.
std::vector<std::string> content_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = utf8_strip(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<Issue> find_setup_issues(const HealthSeams& seams) {
    auto log = [&](const std::string& line) {
        if (seams.log) seams.log("[verify_setup] " + line);
    };
    std::vector<Issue> issues;
    const std::string consent = seams.ai_consent.empty() ? "local" : seams.ai_consent;
    log("ai_consent=" + consent);
    if (consent == "local") {
        const auto ollama = seams.find_ollama();
        if (!ollama) {
            log("Ollama hittades inte");
            issues.push_back({IssueKind::ollama_missing, seams.text("health_no_ollama", "Ollama is not installed")});
        } else {
            log("Ollama: " + *ollama);
            const ServerCheck server = seams.ensure_server(*ollama);
            if (server.state == ServerState::not_answering) {
                // Pulling a model cannot help a server that does not answer: the row says so.
                log(server.message);
                issues.push_back({IssueKind::ollama_no_model, server.message});
            } else {
                const ListResult l = seams.list(*ollama);
                log("ollama list" + std::string(l.ran ? "" : " (avbröts eller startade inte)") + ":\n" + l.out);
                if (!l.ran || content_lines(l.out).size() < 2)
                    issues.push_back({IssueKind::ollama_no_model, seams.text("health_no_model", "No AI model installed")});
            }
        }
    }
    if (!seams.engine_loaded) {
        log("Transkriptionsmotorn är inte laddad — talmodellen kontrolleras inte");
    } else if (!seams.speech_model.empty()) {
        try {
            const auto cached = whisper::hf::scan_cache(seams.cache_root);
            const bool listed = std::any_of(cached.begin(), cached.end(),
                                            [&](const auto& r) { return r.id == seams.speech_model; });
            const bool whole = listed && whisper::hf::is_model_cached(seams.cache_root, seams.speech_model);
            log("Talmodell " + seams.speech_model + ": " +
                (whole ? "finns" : listed ? "ofullständig i cachen" : "saknas") + " (" + seams.cache_root.string() + ")");
            if (!whole)
                issues.push_back({IssueKind::whisper_missing,
                                  seams.text("health_no_whisper", "Speech model not downloaded yet")});
        } catch (const std::exception& e) {
            log(std::string("Kunde inte läsa modellcachen: ") + e.what());
        }
    }
    return issues;
}

}  // namespace omb::setup
