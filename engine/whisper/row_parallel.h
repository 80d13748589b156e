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

}  // namespace whisper
