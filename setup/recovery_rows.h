// The recovery dialog's rows as plain state: what each row shows, which are
// done, and what follows for Continue and the heading. GUI thread only; the
// dialog's Tk view draws from it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/health_check.h"

namespace omb::setup {

enum class RowIcon { waiting, download, check, error };

struct RowBar {
    bool shown = false;
    bool determinate = true;  // false: moving without a value
    int value = 0;            // 0 to 100
};

struct RecoveryRow {
    IssueKind kind = IssueKind::whisper_missing;
    std::string desc;
    std::string progress;
    RowIcon icon = RowIcon::waiting;
    RowBar bar;
    bool done = false;
    bool success = false;
    // The runtime row's "Download from" and "Retry" buttons, while set.
    std::function<void()> on_download, on_retry;
};

class RecoveryRows {
public:
    RecoveryRows(const std::vector<Issue>& issues, UiText text, std::function<void(const std::string&)> log);

    // In display order, top first.
    const std::vector<RecoveryRow>& rows() const { return rows_; }
    RecoveryRow* row(IssueKind kind);

    // Finishes a row; a kind without a row is logged and ignored.
    void mark_done(IssueKind kind, bool success = true, std::optional<std::string> msg = std::nullopt);
    // Sets a row's progress line; a kind without a row is ignored.
    void update_progress(IssueKind kind, const std::string& msg);
    // A row a fixer adds: shown above the others, and Continue waits for it.
    RecoveryRow& add_row(IssueKind kind, std::string desc, std::string progress, RowIcon icon);

    bool all_done() const;
    bool continue_enabled() const { return all_done(); }
    // "Installing components..." while a row runs; then "Components
    // installed", or "Some components could not be installed" after a failure.
    std::string heading() const;
    bool subheading_shown() const { return !all_done(); }

private:
    std::vector<RecoveryRow> rows_;
    UiText text_;
    std::function<void(const std::string&)> log_;
};

}  // namespace omb::setup
