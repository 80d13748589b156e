// The compute pool that every call on a model shares: each index runs once,
// errors come back to the caller, and jobs from several callers or from
// inside a job neither deadlock nor mix up their indices.
#include "engine/whisper/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using whisper::ThreadPool;

namespace {

// Runs f on a thread of its own; a deadlock ends the test program at once
// (a hung pool could not be torn down) instead of hanging the suite.
template <class F>
void within_a_minute(F f) {
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread([&finished, f]() mutable {
        try {
            f();
            finished.set_value();
        } catch (...) {
            finished.set_exception(std::current_exception());
        }
    }).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: the pool did not finish within a minute\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    done.get();
}

TEST(ComputePool, EveryIndexRunsExactlyOnceAndResultsEqualSerial) {
    within_a_minute([] {
        for (int threads : {1, 2, 5}) {
            ThreadPool pool(threads);
            for (int n : {0, 1, 2, 3, 7, 64, 1000}) {
                std::vector<std::atomic<int>> hits(n);
                std::vector<double> out(n), serial(n);
                for (int i = 0; i < n; ++i) serial[i] = std::sqrt(double(i)) * 3.0 + i;
                // Many small jobs one after another: a job that leaked indices to
                // the next one (same stack address) shows as a double or a miss.
                for (int rep = 0; rep < 50; ++rep) {
                    pool.parallel_for(n, [&](int i) {
                        hits[i].fetch_add(1);
                        out[i] = std::sqrt(double(i)) * 3.0 + i;
                    });
                }
                for (int i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 50) << threads << " threads, n " << n << ", i " << i;
                EXPECT_EQ(out, serial);
            }
        }
    });
}

TEST(ComputePool, TheFirstErrorReachesTheCallerAndThePoolStaysUsable) {
    within_a_minute([] {
        ThreadPool pool(4);
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<std::atomic<int>> ran(200);
            try {
                pool.parallel_for(200, [&](int i) {
                    ran[i]++;
                    if (i == 17 || i == 150) throw std::runtime_error("index " + std::to_string(i));
                });
                FAIL() << "no exception";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_TRUE(what == "index 17" || what == "index 150") << what;
            }
            // Indices after the failure may be skipped, but none runs twice.
            for (auto& r : ran) ASSERT_LE(r.load(), 1);
            // An index that fails alone (n == 1 runs on the caller) also arrives.
            EXPECT_THROW(pool.parallel_for(1, [](int) { throw std::logic_error("one"); }), std::logic_error);
            std::atomic<int> sum{0};
            pool.parallel_for(100, [&](int i) { sum += i; });
            EXPECT_EQ(sum.load(), 4950);
        }
    });
}

TEST(ComputePool, JobsInsideJobsComplete) {
    within_a_minute([] {
        ThreadPool pool(4);
        // More outer indices than threads, each running an inner job (and the
        // inner ones a third level): every thread may be inside a job at once.
        std::vector<std::atomic<long>> sums(16);
        for (int rep = 0; rep < 20; ++rep)
            pool.parallel_for(16, [&](int o) {
                pool.parallel_for(50, [&](int i) {
                    pool.parallel_for(3, [&](int k) { sums[o] += i * 3 + k; });
                });
            });
        for (auto& s : sums) EXPECT_EQ(s.load(), 20L * (150 * 149 / 2));
        // An error inside an inner job comes out of the outer one.
        EXPECT_THROW(pool.parallel_for(8, [&](int o) {
            pool.parallel_for(8, [&](int i) {
                if (o == 3 && i == 5) throw std::runtime_error("inner");
            });
        }),
                     std::runtime_error);
    });
}

TEST(ComputePool, SeveralCallersAtOnceGetTheirOwnResults) {
    within_a_minute([] {
        ThreadPool pool(4);
        const int callers = 6, jobs = 300;
        std::vector<std::thread> ts;
        std::vector<int> bad(callers, 0);
        for (int c = 0; c < callers; ++c)
            ts.emplace_back([&, c] {
                std::vector<int> out(97);
                for (int j = 0; j < jobs; ++j) {
                    const int n = 1 + (j * 7 + c) % 97;
                    pool.parallel_for(n, [&](int i) { out[i] = c * 100000 + j * 100 + i; });
                    for (int i = 0; i < n; ++i) bad[c] += out[i] != c * 100000 + j * 100 + i;
                    // Some callers fail now and then; the others must not notice.
                    if (c % 3 == 0 && j % 10 == 0) {
                        try {
                            pool.parallel_for(5, [&](int i) {
                                if (i == 2) throw std::runtime_error("caller " + std::to_string(c));
                            });
                            ++bad[c];
                        } catch (const std::runtime_error& e) {
                            bad[c] += std::string(e.what()) != "caller " + std::to_string(c);
                        }
                    }
                }
            });
        for (auto& t : ts) t.join();
        for (int c = 0; c < callers; ++c) EXPECT_EQ(bad[c], 0) << "caller " << c;
    });
}

// A slow index on a worker makes the caller fall asleep waiting for it, and a
// pause between jobs puts the idle workers to sleep; both must be woken.
TEST(ComputePool, SleepingCallersAndWorkersAreWoken) {
    within_a_minute([] {
        ThreadPool pool(3);
        for (int rep = 0; rep < 5; ++rep) {
            const auto caller = std::this_thread::get_id();
            std::atomic<bool> slept{false};
            std::atomic<int> ran{0};
            pool.parallel_for(64, [&](int) {
                if (std::this_thread::get_id() != caller) {
                    if (!slept.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else {
                    // The caller holds back until a worker has joined, however
                    // late a loaded machine wakes it; it then waits for that
                    // worker's slow index.
                    while (!slept.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                ran++;
            });
            EXPECT_EQ(ran.load(), 64);
            // Long enough for every worker to stop spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::atomic<int> who{0};
            pool.parallel_for(64, [&](int) {
                who++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
            EXPECT_EQ(who.load(), 64);
        }
    });
}

TEST(ComputePool, CreatedAndDestroyedWhileIdle) {
    within_a_minute([] {
        for (int i = 0; i < 50; ++i) {
            ThreadPool pool(1 + i % 5);
            if (i % 2) pool.parallel_for(10, [](int) {});
            if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

}  // namespace
