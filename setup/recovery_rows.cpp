#include "setup/recovery_rows.h"

#include <algorithm>

namespace omb::setup {

RecoveryRows::RecoveryRows(const std::vector<Issue>& issues, UiText text, std::function<void(const std::string&)> log)
    : text_(std::move(text)), log_(std::move(log)) {
    for (const auto& i : issues) {
        RecoveryRow r;
        r.kind = i.kind;
        r.desc = i.description;
        r.progress = text_("health_waiting", "Waiting...");
        rows_.push_back(std::move(r));
    }
}

RecoveryRow* RecoveryRows::row(IssueKind kind) {
    for (auto& r : rows_)
        if (r.kind == kind) return &r;
    return nullptr;
}

void RecoveryRows::mark_done(IssueKind kind, bool success, std::optional<std::string> msg) {
    const std::string name(issue_kind_name(kind));
    RecoveryRow* r = row(kind);
    if (log_) log_("[recovery_dialog] mark_done(" + name + ", " + (success ? "ok" : "fel") + ")" +
                   (msg ? ": " + *msg : "") + (r ? "" : " — ingen sådan rad"));
    if (!r) return;
    r->done = true;
    r->success = success;
    r->on_download = nullptr;
    r->on_retry = nullptr;
    if (success) {
        r->icon = RowIcon::check;
        r->progress = msg ? *msg : text_("health_done", "Installed");
        if (kind == IssueKind::ollama_no_model) r->desc = text_("health_model_installed", "AI model installed");
        if (kind == IssueKind::whisper_missing) r->desc = text_("health_speech_installed", "Speech model installed");
    } else {
        r->icon = RowIcon::error;
        r->progress = msg ? *msg : text_("health_failed", "Failed");
    }
}

void RecoveryRows::update_progress(IssueKind kind, const std::string& msg) {
    if (log_) log_("[recovery_dialog] " + std::string(issue_kind_name(kind)) + ": " + msg);
    if (RecoveryRow* r = row(kind)) r->progress = msg;
}

RecoveryRow& RecoveryRows::add_row(IssueKind kind, std::string desc, std::string progress, RowIcon icon) {
    RecoveryRow r;
    r.kind = kind;
    r.desc = std::move(desc);
    r.progress = std::move(progress);
    r.icon = icon;
    return *rows_.insert(rows_.begin(), std::move(r));
}

bool RecoveryRows::all_done() const {
    return std::all_of(rows_.begin(), rows_.end(), [](const RecoveryRow& r) { return r.done; });
}

std::string RecoveryRows::heading() const {
    if (!all_done()) return text_("health_heading", "Installing components...");
    const bool ok = std::all_of(rows_.begin(), rows_.end(), [](const RecoveryRow& r) { return r.success; });
    return ok ? text_("health_heading_done", "Components installed")
              : text_("health_heading_partial", "Some components could not be installed");
}

}  // namespace omb::setup
