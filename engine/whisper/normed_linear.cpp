#include "normed_linear.h"
#include "simd.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace whisper {

namespace {

// Rows up to which the norm runs on the calling thread: a row costs well
// under a microsecond, less than handing it to another thread and waiting.
constexpr int kFewRows = 16;

constexpr int kRuns = 8;

double sum_runs(const double* run) {
    double s = 0.0;
    for (int j = 0; j < kRuns; ++j) s += run[j];
    return s;
}

float inverse_deviation(double var, float eps) { return static_cast<float>(1.0 / std::sqrt(var + eps)); }

// Both forms are built without fused multiply-adds (which would round once
// where the other rounds twice), so that they do the same operations.
#define OMB_NO_CONTRACT __attribute__((optimize("fp-contract=off")))

// The scalar form.
OMB_NO_CONTRACT void layer_norm_row_scalar(const LayerNorm& ln, const float* x, int d, float* y) {
    double run[kRuns] = {};
    const int whole = d - d % kRuns;
    for (int i = 0; i < whole; i += kRuns)
        for (int j = 0; j < kRuns; ++j) run[j] += x[i + j];
    for (int i = whole; i < d; ++i) run[0] += x[i];
    const double mean = sum_runs(run) / d;
    double sq[kRuns] = {};
    for (int i = 0; i < whole; i += kRuns)
        for (int j = 0; j < kRuns; ++j) {
            const double t = x[i + j] - mean;
            sq[j] += t * t;
        }
    for (int i = whole; i < d; ++i) {
        const double t = x[i] - mean;
        sq[0] += t * t;
    }
    const float inv = inverse_deviation(sum_runs(sq) / d, ln.eps);
    const float m = static_cast<float>(mean);
    for (int i = 0; i < d; ++i) y[i] = (x[i] - m) * inv * ln.gamma[i] + ln.beta[i];
}

// The same operations in the same order, eight runs to a vector.
OMB_NO_CONTRACT __attribute__((target("avx512f"))) void layer_norm_row_avx512(const LayerNorm& ln, const float* x, int d, float* y) {
    constexpr int rnd = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const int whole = d - d % kRuns;
    __m512d acc = _mm512_setzero_pd();
    for (int i = 0; i < whole; i += kRuns)
        acc = _mm512_add_round_pd(acc, _mm512_cvtps_pd(_mm256_loadu_ps(x + i)), rnd);
    alignas(64) double run[kRuns];
    _mm512_store_pd(run, acc);
    for (int i = whole; i < d; ++i) run[0] += x[i];
    const double mean = sum_runs(run) / d;
    const __m512d vmean = _mm512_set1_pd(mean);
    __m512d sq = _mm512_setzero_pd();
    for (int i = 0; i < whole; i += kRuns) {
        const __m512d t = _mm512_sub_round_pd(_mm512_cvtps_pd(_mm256_loadu_ps(x + i)), vmean, rnd);
        sq = _mm512_add_round_pd(sq, _mm512_mul_round_pd(t, t, rnd), rnd);
    }
    alignas(64) double sqs[kRuns];
    _mm512_store_pd(sqs, sq);
    for (int i = whole; i < d; ++i) {
        const double t = x[i] - mean;
        sqs[0] += t * t;
    }
    const float inv = inverse_deviation(sum_runs(sqs) / d, ln.eps);
    const float m = static_cast<float>(mean);
    const __m512 vm = _mm512_set1_ps(m), vinv = _mm512_set1_ps(inv);
    int i = 0;
    for (; i + 16 <= d; i += 16) {
        __m512 v = _mm512_mul_round_ps(_mm512_sub_round_ps(_mm512_loadu_ps(x + i), vm, rnd), vinv, rnd);
        v = _mm512_add_round_ps(_mm512_mul_round_ps(v, _mm512_loadu_ps(ln.gamma.data() + i), rnd),
                                _mm512_loadu_ps(ln.beta.data() + i), rnd);
        _mm512_storeu_ps(y + i, v);
    }
    for (; i < d; ++i) y[i] = (x[i] - m) * inv * ln.gamma[i] + ln.beta[i];
}

#undef OMB_NO_CONTRACT

bool have_avx512() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return yes;
}

}  // namespace

void layer_norm_row(const LayerNorm& ln, const float* x, int d, float* y) {
    if (have_avx512()) layer_norm_row_avx512(ln, x, d, y);
    else layer_norm_row_scalar(ln, x, d, y);
}

void layer_norm_row_portable(const LayerNorm& ln, const float* x, int d, float* y) {
    layer_norm_row_scalar(ln, x, d, y);
}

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
