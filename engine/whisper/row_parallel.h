// A decoder state that can also run independent per-hypothesis work on its
// model's compute threads, so that the search's work on each returned row
// (rules, log-probabilities, best candidates) does not run on one thread
// while the others wait.
#pragma once

#include <functional>

namespace whisper {

class RowParallel {
public:
    // Runs fn(0) ... fn(n - 1) in any order and on any threads; returns when
    // all are done and rethrows the first exception one of them threw.
    virtual void for_each_row(int n, const std::function<void(int)>& fn) = 0;

protected:
    ~RowParallel() = default;
};

// fn(0) ... fn(n - 1) on `state`'s compute threads when it has them, else in
// order on this thread. A wrapper around a state forwards through this, so
// that wrapping does not quietly make the search single-threaded.
template <class State>
void for_each_row_of(State* state, int n, const std::function<void(int)>& fn) {
    if (auto* p = dynamic_cast<RowParallel*>(state)) {
        p->for_each_row(n, fn);
        return;
    }
    for (int i = 0; i < n; ++i) fn(i);
}

}  // namespace whisper
