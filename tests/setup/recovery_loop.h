// A stand-in for the GUI thread of the recovery dialog: the test's own thread
// drains the context every few milliseconds and runs its timers when due.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "setup/recovery_queue.h"

namespace omb::test {

class RecoveryLoop {
public:
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<setup::RecoveryContext> make(const std::vector<setup::Issue>& issues, double scale = 1.0) {
        auto text = [](std::string_view, std::string_view fallback) { return std::string(fallback); };
        // The log outlives the loop: a detached fixer may still write to it.
        auto sink = log_sink;
        auto add = [sink](const std::string& l) {
            std::lock_guard<std::mutex> g(sink->m);
            sink->text += l + "\n";
        };
        ctx = std::make_shared<setup::RecoveryContext>(
            setup::RecoveryRows(issues, text, add),
            [this](int ms, std::function<void()> fn) {
                timers.push_back({Clock::now() + std::chrono::milliseconds(ms), std::move(fn)});
            },
            add, scale);
        return ctx;
    }

    // One pass: due timers, then the drain.
    void pass() {
        const auto now = Clock::now();
        std::vector<std::function<void()>> due;
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->at <= now) {
                due.push_back(std::move(it->fn));
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& fn : due) fn();
        ctx->drain(50);
        if (on_pass) on_pass();
    }

    // Passes every 5 ms until `pred` holds or `ms` pass; returns pred().
    bool run_until(const std::function<bool()>& pred, int ms = 10000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            pass();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    void run_for(int ms) {
        run_until([] { return false; }, ms);
    }

    setup::RecoveryRows& rows() { return ctx->rows(); }
    const setup::RecoveryRow* row(setup::IssueKind k) { return ctx->rows().row(k); }
    std::string log() {
        std::lock_guard<std::mutex> l(log_sink->m);
        return log_sink->text;
    }

    struct Timer {
        Clock::time_point at;
        std::function<void()> fn;
    };
    std::shared_ptr<setup::RecoveryContext> ctx;
    std::vector<Timer> timers;
    std::function<void()> on_pass;

private:
    struct Sink {
        std::mutex m;
        std::string text;
    };
    std::shared_ptr<Sink> log_sink = std::make_shared<Sink>();
};

}  // namespace omb::test
