#include "thread_pool.h"

#include <atomic>
#include <exception>

namespace whisper {

struct ThreadPool::Job {
    const std::function<void(int)>* fn = nullptr;
    int n = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mu;
    std::condition_variable cv;
    std::exception_ptr error;
};

ThreadPool::ThreadPool(int threads) : threads_(threads < 1 ? 1 : threads) {
    for (int i = 1; i < threads_; ++i) workers_.emplace_back([this] { worker(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
}

// Takes one index of `job` and runs it; false when none was left.
bool ThreadPool::run_one(const std::shared_ptr<Job>& job) {
    const int i = job->next.fetch_add(1);
    if (i >= job->n) return false;
    try {
        (*job->fn)(i);
    } catch (...) {
        std::lock_guard<std::mutex> lock(job->mu);
        if (!job->error) job->error = std::current_exception();
    }
    if (job->done.fetch_add(1) + 1 == job->n) {
        std::lock_guard<std::mutex> lock(job->mu);
        job->cv.notify_all();
    }
    return true;
}

void ThreadPool::worker() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            job = queue_.front();
            if (job->next.load() >= job->n) {
                queue_.pop_front();
                continue;
            }
        }
        while (run_one(job)) {
        }
    }
}

void ThreadPool::parallel_for(int n, const std::function<void(int)>& fn) {
    if (n <= 0) return;
    if (threads_ == 1 || n == 1) {
        for (int i = 0; i < n; ++i) fn(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->n = n;
    {
        std::lock_guard<std::mutex> lock(mu_);
        queue_.push_back(job);
    }
    cv_.notify_all();
    while (run_one(job)) {
    }
    {
        std::unique_lock<std::mutex> lock(job->mu);
        job->cv.wait(lock, [&] { return job->done.load() == job->n; });
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (*it == job) {
                queue_.erase(it);
                break;
            }
    }
    if (job->error) std::rethrow_exception(job->error);
}

}  // namespace whisper
