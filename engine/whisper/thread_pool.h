// A fixed set of compute threads shared by every call on one model, so that
// concurrent decodes never multiply the thread count. The calling thread
// works on its own job too; jobs must not nest.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

class ThreadPool {
public:
    // `threads` counts the caller: n - 1 workers are started.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return threads_; }
    // Runs fn(0) ... fn(n - 1), in any order and on any threads; returns when
    // all are done. The first exception thrown by fn is rethrown here.
    void parallel_for(int n, const std::function<void(int)>& fn);

private:
    struct Job;
    void worker();
    bool run_one(const std::shared_ptr<Job>& job);

    int threads_;
    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stop_ = false;
};

}  // namespace whisper
