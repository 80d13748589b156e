#include "setup/recovery_queue.h"

#include <cmath>

namespace omb::setup {

RecoveryContext::RecoveryContext(RecoveryRows rows, Schedule schedule, std::function<void(const std::string&)> log,
                                 double time_scale)
    : rows_(std::move(rows)), schedule_(std::move(schedule)), log_(std::move(log)),
      scale_(time_scale > 0 ? time_scale : 1.0) {}

void RecoveryContext::log(const std::string& line) const {
    if (log_) log_(line);
}

double RecoveryContext::now_s() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() * scale_;
}

void RecoveryContext::safe_after(int delay_ms, std::function<void()> callback) {
    if (!is_open()) return;
    if (delay_ms > 0) {
        // The timer is started by the GUI thread, from the queue.
        const int ms = std::max(1, static_cast<int>(std::lround(delay_ms / scale_)));
        std::function<void()> start = [this, ms, cb = std::move(callback)]() mutable {
            schedule_(ms, [weak = weak_from_this(), cb = std::move(cb)]() mutable {
                if (auto self = weak.lock()) self->safe_after(0, std::move(cb));
            });
        };
        callback = std::move(start);
    }
    std::lock_guard<std::mutex> l(m_);
    queue_.push_back(std::move(callback));
}

void RecoveryContext::post(std::function<void(RecoveryRows&)> change) {
    safe_after(0, [this, change = std::move(change)] { change(rows_); });
}

void RecoveryContext::mark_done(IssueKind kind, bool success, std::optional<std::string> msg) {
    post([kind, success, msg = std::move(msg)](RecoveryRows& r) { r.mark_done(kind, success, msg); });
}

void RecoveryContext::update_progress(IssueKind kind, std::string msg) {
    post([kind, msg = std::move(msg)](RecoveryRows& r) { r.update_progress(kind, msg); });
}

int RecoveryContext::drain(int max) {
    int ran = 0;
    while (ran < max && is_open()) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> l(m_);
            if (queue_.empty()) break;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        ++ran;
        try {
            fn();
        } catch (const std::exception& e) {
            log(std::string("[recovery_dialog] UI callback error: ") + e.what());
        } catch (...) {
            log("[recovery_dialog] UI callback error: unknown exception");
        }
    }
    return ran;
}

void RecoveryContext::close() {
    open_ = false;
    std::lock_guard<std::mutex> l(m_);
    queue_.clear();
}

}  // namespace omb::setup
