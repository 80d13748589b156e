// A model that lends its compute threads to work around the network (log-mel
// columns, the voice-activity filter's windows, the search's rows), so that
// this work does not run on one thread while the model's others sleep, and a
// call never starts threads of its own beside the model's.
#pragma once

#include <functional>

namespace whisper {

// Runs fn(0) ... fn(n - 1) in any order and on any threads; returns when all
// are done and rethrows the first exception one of them threw. Empty: in
// order on the caller's thread.
using ParallelFor = std::function<void(int n, const std::function<void(int)>& fn)>;

inline void run_parallel(const ParallelFor& par, int n, const std::function<void(int)>& fn) {
    if (par && n > 1) {
        par(n, fn);
        return;
    }
    for (int i = 0; i < n; ++i) fn(i);
}

class SharedThreads {
public:
    virtual void run_on_threads(int n, const std::function<void(int)>& fn) const = 0;

protected:
    ~SharedThreads() = default;
};

// The runner of `model`'s threads when it lends them, else empty. A wrapper
// around a model forwards through this, so that wrapping does not quietly
// make this work single-threaded. `model` must outlive the runner.
template <class M>
ParallelFor threads_of(const M& model) {
    if (auto* p = dynamic_cast<const SharedThreads*>(&model))
        return [p](int n, const std::function<void(int)>& fn) { p->run_on_threads(n, fn); };
    return {};
}

}  // namespace whisper
