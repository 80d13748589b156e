#include "normed_linear.h"

#include <algorithm>
#include <vector>

namespace whisper {

namespace {

// Rows up to which the norm runs on the calling thread: a row costs well
// under a microsecond, less than handing it to another thread and waiting.
constexpr int kFewRows = 16;

}  // namespace

void normed_linear(const Linear& lin, const LayerNorm& ln, const float* x, int rows, float* y, float* normed,
                   ThreadPool& pool, bool gelu) {
    if (rows <= 0) return;
    const int d = lin.in;
    auto norm = [&](int r) {
        layer_norm_row(ln, x + static_cast<std::size_t>(r) * d, d, normed + static_cast<std::size_t>(r) * d);
    };
    // A step's few rows go straight on to their quantisation on this thread
    // (the product quantises that few itself), and then to the one pass of
    // the pool over the weights.
    if (rows <= kFewRows)
        for (int r = 0; r < rows; ++r) norm(r);
    else
        pool.parallel_for(rows, norm);
    lin.forward(normed, rows, y, pool, false, gelu);
}

}  // namespace whisper
