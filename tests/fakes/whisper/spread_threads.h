// A runner for work that may be split across threads: the indices on several
// real threads, the last ones first, so that a result depending on the split,
// the order, or scratch shared between tasks shows up in a comparison with
// the plain run in order.
#pragma once

#include "engine/whisper/shared_threads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper::testing {

inline ParallelFor spread_threads(int threads = 4) {
    return [threads](int n, const std::function<void(int)>& fn) {
        std::atomic<int> next{0};
        std::exception_ptr error;
        std::mutex mu;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int k; (k = next.fetch_add(1)) < n;) {
                    try {
                        fn(n - 1 - k);
                    } catch (...) {
                        std::lock_guard<std::mutex> l(mu);
                        if (!error) error = std::current_exception();
                    }
                }
            });
        for (auto& t : pool) t.join();
        if (error) std::rethrow_exception(error);
    };
}

}  // namespace whisper::testing
