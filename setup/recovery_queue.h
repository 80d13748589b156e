// The channel between the recovery dialog's fixer threads and its GUI
// thread: a queue of callbacks that the GUI thread drains every 50 ms, and
// delayed posts through the GUI thread's own one-shot timers (so quitting
// never waits for a delay). Once the window is gone nothing posted runs.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "setup/recovery_rows.h"

namespace omb::setup {

// Made with std::make_shared: timers hold it weakly.
class RecoveryContext : public std::enable_shared_from_this<RecoveryContext> {
public:
    // Starts a one-shot timer on the GUI thread (called there only).
    using Schedule = std::function<void(int ms, std::function<void()> fn)>;

    // `time_scale` > 1 runs every delay and the clock that faster (tests).
    RecoveryContext(RecoveryRows rows, Schedule schedule, std::function<void(const std::string&)> log,
                    double time_scale = 1.0);

    // ---- any thread ----
    // With a delay of 0 or less the callback joins the queue; otherwise a
    // timer puts it there when the delay has passed.
    void safe_after(int delay_ms, std::function<void()> callback);
    // A change of the rows, run on the GUI thread.
    void post(std::function<void(RecoveryRows&)> change);
    void mark_done(IssueKind kind, bool success = true, std::optional<std::string> msg = std::nullopt);
    void update_progress(IssueKind kind, std::string msg);
    bool is_open() const { return open_.load(); }
    // Seconds since the dialog opened, on the scaled clock.
    double now_s() const;
    double time_scale() const { return scale_; }
    void log(const std::string& line) const;

    // ---- GUI thread ----
    // Runs up to `max` queued callbacks; one that throws is logged and the
    // next runs. Returns how many ran (none once closed).
    int drain(int max = 50);
    // The window is gone: what is queued or posted later never runs.
    void close();
    RecoveryRows& rows() { return rows_; }

private:
    RecoveryRows rows_;
    Schedule schedule_;
    std::function<void(const std::string&)> log_;
    double scale_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> open_{true};
    mutable std::mutex m_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace omb::setup
