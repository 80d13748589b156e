// A fixed set of compute threads shared by every call on one model, so that
// concurrent decodes never multiply the thread count. A decoding step runs
// about a hundred short jobs, so a job costs no allocation, and idle workers
// spin briefly before they sleep: the next job usually follows within
// microseconds. The calling thread works on its own job too. Jobs may be
// submitted from several threads at once and from inside another job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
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
    // all are done. The first exception thrown by fn is rethrown here; indices
    // not yet started when it was thrown are skipped.
    template <class F>
    void parallel_for(int n, F&& fn) {
        using Fn = std::remove_reference_t<F>;
        run(n, [](void* ctx, int i) { (*static_cast<Fn*>(ctx))(i); },
            const_cast<void*>(static_cast<const void*>(&fn)));
    }

private:
    struct Job {
        void (*call)(void*, int) = nullptr;
        void* ctx = nullptr;
        int n = 0;
        std::atomic<int> next{0};     // next index to hand out
        std::atomic<int> done{0};     // indices finished (or skipped)
        std::atomic<int> users{0};    // workers that may still touch the job
        std::atomic<bool> failed{false};
        std::atomic<bool> caller_sleeps{false};
        std::exception_ptr error;
        std::mutex mu;                // error, and the caller's sleep
        std::condition_variable cv;
        bool listed = false;          // in jobs_ (guarded by jobs_lock_)
    };

    void run(int n, void (*call)(void*, int), void* ctx);
    void work_on(Job& job);
    Job* take_job();
    void worker();

    // Guards jobs_ and the jobs' `listed`. A spin lock: it is held for a few
    // instructions, and a mutex that several woken workers contend for puts
    // them to sleep in the kernel, which costs more than the job.
    class SpinLock {
    public:
        void lock();
        void unlock() { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_{false};
    };

    int threads_;
    std::vector<std::thread> workers_;
    SpinLock jobs_lock_;
    std::vector<Job*> jobs_;          // open jobs, oldest first
    std::atomic<unsigned> epoch_{0};  // bumped whenever a job is added
    std::mutex mu_;                   // sleeping workers wait on cv_ under it
    std::condition_variable cv_;
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace whisper
