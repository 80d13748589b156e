#include "thread_pool.h"

#include <algorithm>
#include <chrono>
#include <immintrin.h>

namespace whisper {

namespace {

using clk = std::chrono::steady_clock;

// How long an idle thread spins before it sleeps. Long enough to bridge the
// gaps between the jobs of one decoding step, short enough not to hold a core
// while the caller does its own work between steps.
constexpr auto kSpin = std::chrono::microseconds(150);

// Spins until pred() holds or the spin time is over; returns pred().
template <class P>
bool spin_until(P pred) {
    const auto start = clk::now();
    for (int k = 1;; ++k) {
        if (pred()) return true;
        _mm_pause();
        if ((k & 31) == 0 && clk::now() - start > kSpin) return pred();
    }
}

}  // namespace

void ThreadPool::SpinLock::lock() {
    for (;;) {
        if (!held_.exchange(true, std::memory_order_acquire)) return;
        while (held_.load(std::memory_order_relaxed)) _mm_pause();
    }
}

ThreadPool::ThreadPool(int threads) : threads_(threads < 1 ? 1 : threads) {
    jobs_.reserve(64);
    for (int i = 1; i < threads_; ++i) workers_.emplace_back([this] { worker(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        epoch_.fetch_add(1);
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

// Runs indices of `job` until none is left.
void ThreadPool::work_on(Job& job) {
    for (;;) {
        const int i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.n) return;
        if (!job.failed.load(std::memory_order_relaxed)) {
            try {
                job.call(job.ctx, i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(job.mu);
                if (!job.error) job.error = std::current_exception();
                job.failed = true;
            }
        }
        if (job.done.fetch_add(1) + 1 == job.n && job.caller_sleeps.load()) {
            std::lock_guard<std::mutex> lock(job.mu);
            job.cv.notify_all();
        }
    }
}

// The oldest open job with indices left, counted as used; finished ones are
// taken off the list on the way.
ThreadPool::Job* ThreadPool::take_job() {
    std::lock_guard<SpinLock> lock(jobs_lock_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        Job* j = *it;
        if (j->next.load(std::memory_order_relaxed) >= j->n) {
            j->listed = false;
            it = jobs_.erase(it);
            continue;
        }
        j->users.fetch_add(1, std::memory_order_relaxed);
        return j;
    }
    return nullptr;
}

void ThreadPool::worker() {
    unsigned seen = epoch_.load();
    for (;;) {
        if (Job* j = take_job()) {
            work_on(*j);
            j->users.fetch_sub(1, std::memory_order_release);
            continue;
        }
        if (stop_.load()) return;
        if (spin_until([&] { return epoch_.load(std::memory_order_acquire) != seen; })) {
            seen = epoch_.load(std::memory_order_acquire);
            continue;
        }
        // A submitter bumps epoch_ before it reads sleepers_, and this thread
        // counts itself before it reads epoch_ again: one of the two sees the other.
        std::unique_lock<std::mutex> lock(mu_);
        sleepers_.fetch_add(1);
        cv_.wait(lock, [&] { return epoch_.load() != seen || stop_.load(); });
        sleepers_.fetch_sub(1);
        seen = epoch_.load();
    }
}

void ThreadPool::run(int n, void (*call)(void*, int), void* ctx) {
    if (n <= 0) return;
    if (threads_ == 1 || n == 1) {
        for (int i = 0; i < n; ++i) call(ctx, i);
        return;
    }
    Job job;
    job.call = call;
    job.ctx = ctx;
    job.n = n;
    {
        std::lock_guard<SpinLock> lock(jobs_lock_);
        jobs_.push_back(&job);
        job.listed = true;
    }
    epoch_.fetch_add(1);
    if (sleepers_.load() > 0) {
        // Taking mu_ orders the notification after a sleeper's last look at epoch_.
        { std::lock_guard<std::mutex> lock(mu_); }
        cv_.notify_all();
    }
    work_on(job);
    if (!spin_until([&] { return job.done.load(std::memory_order_acquire) == n; })) {
        std::unique_lock<std::mutex> lock(job.mu);
        job.caller_sleeps = true;
        job.cv.wait(lock, [&] { return job.done.load() == n; });
    }
    {
        std::lock_guard<SpinLock> lock(jobs_lock_);
        if (job.listed) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    }
    // Workers that took the job may still be about to find it exhausted: a
    // matter of nanoseconds, which a yield (a system call) would stretch.
    for (int k = 0; job.users.load(std::memory_order_acquire) != 0; ++k) {
        if (k < 1024) _mm_pause();
        else std::this_thread::yield();
    }
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace whisper
