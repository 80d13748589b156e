#include "encoder_attention.h"
#include "attention.h"
#include "simd.h"
#include "softmax.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace whisper {

namespace {

constexpr int kHd = 64;
constexpr int kKeys = 32;      // keys per transposed block
constexpr int kQueries = 12;   // queries per task: 12 x 32 scores in 24 registers
constexpr int kOutRows = 6;    // rows per pass over the values: 6 x 64 sums in 24 registers

float* grow(std::vector<float>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

thread_local std::vector<float> t_scores;

// Scores of R queries (already scaled) against keys [0, n_pad): the keys of a
// block are transposed, so one vector holds 16 keys' value in one column.
template <int R>
__attribute__((target("avx512f"))) void scores(const float (*qs)[kHd], const float* kt, int n_pad, float* s) {
    for (int b = 0; b < n_pad; b += kKeys) {
        const float* kb = kt + static_cast<std::size_t>(b) * kHd;
        __m512 acc[R][2];
#pragma GCC unroll 12
        for (int r = 0; r < R; ++r) acc[r][0] = acc[r][1] = _mm512_setzero_ps();
#pragma GCC unroll 2
        for (int c = 0; c < kHd; ++c) {
            const __m512 k0 = _mm512_loadu_ps(kb + c * kKeys), k1 = _mm512_loadu_ps(kb + c * kKeys + 16);
#pragma GCC unroll 12
            for (int r = 0; r < R; ++r) {
                const __m512 qv = _mm512_set1_ps(qs[r][c]);
                acc[r][0] = _mm512_fmadd_ps(qv, k0, acc[r][0]);
                acc[r][1] = _mm512_fmadd_ps(qv, k1, acc[r][1]);
            }
        }
#pragma GCC unroll 12
        for (int r = 0; r < R; ++r) {
            _mm512_storeu_ps(s + static_cast<std::size_t>(r) * n_pad + b, acc[r][0]);
            _mm512_storeu_ps(s + static_cast<std::size_t>(r) * n_pad + b + 16, acc[r][1]);
        }
    }
}

// out rows [0, R) = probabilities [R x n] (row stride n_pad) times values [n x 64].
template <int R>
__attribute__((target("avx512f"))) void weighted_values(const float* p, int n_pad, const float* v, int n, float* out,
                                                        int ldo) {
    __m512 o[R][4];
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) o[r][j] = _mm512_setzero_ps();
    for (int t = 0; t < n; ++t) {
        const float* vt = v + static_cast<std::size_t>(t) * kHd;
        const __m512 v0 = _mm512_loadu_ps(vt), v1 = _mm512_loadu_ps(vt + 16);
        const __m512 v2 = _mm512_loadu_ps(vt + 32), v3 = _mm512_loadu_ps(vt + 48);
#pragma GCC unroll 6
        for (int r = 0; r < R; ++r) {
            const __m512 pv = _mm512_set1_ps(p[static_cast<std::size_t>(r) * n_pad + t]);
            o[r][0] = _mm512_fmadd_ps(pv, v0, o[r][0]);
            o[r][1] = _mm512_fmadd_ps(pv, v1, o[r][1]);
            o[r][2] = _mm512_fmadd_ps(pv, v2, o[r][2]);
            o[r][3] = _mm512_fmadd_ps(pv, v3, o[r][3]);
        }
    }
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) _mm512_storeu_ps(out + static_cast<std::size_t>(r) * ldo + 16 * j, o[r][j]);
}

using ScoresFn = void (*)(const float (*)[kHd], const float*, int, float*);
using ValuesFn = void (*)(const float*, int, const float*, int, float*, int);

template <int... R>
constexpr ScoresFn scores_for(int r, std::integer_sequence<int, R...>) {
    ScoresFn f = nullptr;
    ((f = (r == R + 1) ? scores<R + 1> : f), ...);
    return f;
}

template <int... R>
constexpr ValuesFn values_for(int r, std::integer_sequence<int, R...>) {
    ValuesFn f = nullptr;
    ((f = (r == R + 1) ? weighted_values<R + 1> : f), ...);
    return f;
}

// Queries [0, m) of one head (m <= kQueries) against the head's laid-out keys
// and values.
void head_task(const float* q, int ldq, int m, const float* kt, const float* v, int n, int n_pad, float* out, int ldo) {
    alignas(64) float qs[kQueries][kHd];
    // 1 / sqrt(64) is a power of two: scaling the queries first is exact.
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < kHd; ++c) qs[r][c] = q[static_cast<std::size_t>(r) * ldq + c] * 0.125f;
    float* s = grow(t_scores, static_cast<std::size_t>(kQueries) * n_pad);
    scores_for(m, std::make_integer_sequence<int, kQueries>{})(qs, kt, n_pad, s);
    for (int r = 0; r < m; ++r) softmax_inplace(s + static_cast<std::size_t>(r) * n_pad, n);
    for (int r0 = 0; r0 < m; r0 += kOutRows) {
        const int rows = std::min(kOutRows, m - r0);
        values_for(rows, std::make_integer_sequence<int, kOutRows>{})(s + static_cast<std::size_t>(r0) * n_pad, n_pad, v,
                                                                     n, out + static_cast<std::size_t>(r0) * ldo, ldo);
    }
}


// ---- bfloat16 products (reduced precision, where the compute type allows) ----
// One dpbf16 instruction multiplies pairs of bfloat16 values and adds both
// products to a float32 lane: twice the float32 rate. Keys are stored per
// block of 32 as [dim pair][16 keys][2 dims] (two vectors a pair), values as
// [key pair][64 columns][2 keys]; the float32 sums and softmax stay float32.

std::uint16_t to_bf16(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    u += 0x7fffu + ((u >> 16) & 1u);  // round to nearest, ties to even
    return static_cast<std::uint16_t>(u >> 16);
}

std::uint32_t bf16_pair(float lo, float hi) { return to_bf16(lo) | (std::uint32_t(to_bf16(hi)) << 16); }

thread_local std::vector<std::uint32_t> t_pairs;

// n (a multiple of 32) probabilities as bfloat16, in order: read as 32-bit
// words they are the pairs (p[2t], p[2t + 1]) the value products take.
__attribute__((target("avx512f,avx512bf16"))) void probabilities_to_bf16(const float* p, int n, std::uint32_t* out) {
    for (int t = 0; t < n; t += 32) {
        const __m512bh h = _mm512_cvtne2ps_pbh(_mm512_loadu_ps(p + t + 16), _mm512_loadu_ps(p + t));
        _mm512_storeu_si512(out + t / 2, (__m512i)h);
    }
}

template <int R>
__attribute__((target("avx512f,avx512bf16"))) void scores_bf16(const std::uint32_t (*qp)[kHd / 2],
                                                                const std::uint16_t* kt, int n_pad, float* s) {
    for (int b = 0; b < n_pad; b += kKeys) {
        const std::uint16_t* kb = kt + static_cast<std::size_t>(b) * kHd;
        __m512 acc[R][2];
#pragma GCC unroll 12
        for (int r = 0; r < R; ++r) acc[r][0] = acc[r][1] = _mm512_setzero_ps();
#pragma GCC unroll 2
        for (int p = 0; p < kHd / 2; ++p) {
            const __m512bh k0 = (__m512bh)_mm512_loadu_si512(kb + p * 2 * kKeys);
            const __m512bh k1 = (__m512bh)_mm512_loadu_si512(kb + p * 2 * kKeys + kKeys);
#pragma GCC unroll 12
            for (int r = 0; r < R; ++r) {
                const __m512bh qv = (__m512bh)_mm512_set1_epi32(static_cast<int>(qp[r][p]));
                acc[r][0] = _mm512_dpbf16_ps(acc[r][0], qv, k0);
                acc[r][1] = _mm512_dpbf16_ps(acc[r][1], qv, k1);
            }
        }
#pragma GCC unroll 12
        for (int r = 0; r < R; ++r) {
            _mm512_storeu_ps(s + static_cast<std::size_t>(r) * n_pad + b, acc[r][0]);
            _mm512_storeu_ps(s + static_cast<std::size_t>(r) * n_pad + b + 16, acc[r][1]);
        }
    }
}

// pp: R rows of n_pad / 2 probability pairs.
template <int R>
__attribute__((target("avx512f,avx512bf16"))) void weighted_values_bf16(const std::uint32_t* pp, int n_pad,
                                                                        const std::uint16_t* v, int n, float* out,
                                                                        int ldo) {
    const int stride = n_pad / 2, pairs = (n + 1) / 2;
    __m512 o[R][4];
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) o[r][j] = _mm512_setzero_ps();
    for (int t = 0; t < pairs; ++t) {
        const std::uint16_t* vt = v + static_cast<std::size_t>(t) * 2 * kHd;
        __m512bh vv[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) vv[j] = (__m512bh)_mm512_loadu_si512(vt + 32 * j);
#pragma GCC unroll 6
        for (int r = 0; r < R; ++r) {
            const __m512bh pv = (__m512bh)_mm512_set1_epi32(static_cast<int>(pp[static_cast<std::size_t>(r) * stride + t]));
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) o[r][j] = _mm512_dpbf16_ps(o[r][j], pv, vv[j]);
        }
    }
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) _mm512_storeu_ps(out + static_cast<std::size_t>(r) * ldo + 16 * j, o[r][j]);
}

using ScoresBf16Fn = void (*)(const std::uint32_t (*)[kHd / 2], const std::uint16_t*, int, float*);
using ValuesBf16Fn = void (*)(const std::uint32_t*, int, const std::uint16_t*, int, float*, int);

template <int... R>
constexpr ScoresBf16Fn scores_bf16_for(int r, std::integer_sequence<int, R...>) {
    ScoresBf16Fn f = nullptr;
    ((f = (r == R + 1) ? scores_bf16<R + 1> : f), ...);
    return f;
}

template <int... R>
constexpr ValuesBf16Fn values_bf16_for(int r, std::integer_sequence<int, R...>) {
    ValuesBf16Fn f = nullptr;
    ((f = (r == R + 1) ? weighted_values_bf16<R + 1> : f), ...);
    return f;
}

void head_task_bf16(const float* q, int ldq, int m, const std::uint16_t* kt, const std::uint16_t* v, int n, int n_pad,
                    float* out, int ldo) {
    std::uint32_t qp[kQueries][kHd / 2];
    for (int r = 0; r < m; ++r)
        for (int p = 0; p < kHd / 2; ++p) {
            const float* qr = q + static_cast<std::size_t>(r) * ldq + 2 * p;
            qp[r][p] = bf16_pair(qr[0] * 0.125f, qr[1] * 0.125f);
        }
    float* s = grow(t_scores, static_cast<std::size_t>(kQueries) * n_pad);
    scores_bf16_for(m, std::make_integer_sequence<int, kQueries>{})(qp, kt, n_pad, s);
    const int stride = n_pad / 2;
    if (t_pairs.size() < static_cast<std::size_t>(kQueries) * stride) t_pairs.resize(static_cast<std::size_t>(kQueries) * stride);
    for (int r = 0; r < m; ++r) {
        float* sr = s + static_cast<std::size_t>(r) * n_pad;
        softmax_inplace(sr, n);
        std::fill(sr + n, sr + n_pad, 0.0f);  // padding keys weigh nothing
        probabilities_to_bf16(sr, n_pad, t_pairs.data() + static_cast<std::size_t>(r) * stride);
    }
    for (int r0 = 0; r0 < m; r0 += kOutRows) {
        const int rows = std::min(kOutRows, m - r0);
        values_bf16_for(rows, std::make_integer_sequence<int, kOutRows>{})(
            t_pairs.data() + static_cast<std::size_t>(r0) * stride, n_pad, v, n, out + static_cast<std::size_t>(r0) * ldo,
            ldo);
    }
}

void encoder_attention_bf16(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out,
                            int ldo, int nq, int nk, int heads, ThreadPool& pool) {
    const int n_pad = (nk + kKeys - 1) / kKeys * kKeys;
    const std::size_t head_values = static_cast<std::size_t>(2) * n_pad * kHd;
    thread_local std::vector<std::uint16_t> t_layout16;
    if (t_layout16.size() < head_values * heads) t_layout16.resize(head_values * heads);
    std::uint16_t* layout = t_layout16.data();
    pool.parallel_for(heads, [&](int h) {
        std::uint16_t* kd = layout + h * head_values;
        std::uint16_t* vd = kd + static_cast<std::size_t>(n_pad) * kHd;
        for (int t = 0; t < n_pad; ++t) {
            const int kk = t % kKeys;
            std::uint16_t* kb = kd + static_cast<std::size_t>(t / kKeys) * kKeys * kHd + (kk / 16) * kKeys + (kk % 16) * 2;
            std::uint16_t* vb = vd + static_cast<std::size_t>(t / 2) * 2 * kHd + t % 2;
            const float* kr = k + static_cast<std::size_t>(t) * ldk + h * kHd;
            const float* vr = v + static_cast<std::size_t>(t) * ldv + h * kHd;
            for (int c = 0; c < kHd; ++c) {
                kb[(c / 2) * 2 * kKeys + c % 2] = t < nk ? to_bf16(kr[c]) : 0;
                vb[(c / 16) * 32 + (c % 16) * 2] = t < nk ? to_bf16(vr[c]) : 0;
            }
        }
    });
    const int groups = (nq + kQueries - 1) / kQueries;
    pool.parallel_for(heads * groups, [&](int task) {
        const int h = task / groups, i0 = (task % groups) * kQueries;
        const std::uint16_t* kd = layout + h * head_values;
        head_task_bf16(q + static_cast<std::size_t>(i0) * ldq + h * kHd, ldq, std::min(kQueries, nq - i0), kd,
                       kd + static_cast<std::size_t>(n_pad) * kHd, nk, n_pad,
                       out + static_cast<std::size_t>(i0) * ldo + h * kHd, ldo);
    });
}

}  // namespace

bool encoder_attention_supported(int head_dim) {
    return cpu_has_avx512f() && head_dim == kHd;
}

bool encoder_attention_bf16_supported(int head_dim) {
    static const bool bf16 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bf16") != 0;
    }();
    return bf16 && encoder_attention_supported(head_dim);
}

void encoder_self_attention(const float* qkv, int ld, float* out, int ldo, int n, int heads, int head_dim,
                            bool reduced_precision, ThreadPool& pool) {
    const int width = heads * head_dim;
    if (reduced_precision && encoder_attention_bf16_supported(head_dim)) {
        if (n <= 0) throw std::logic_error("attention without keys");
        encoder_attention_bf16(qkv, ld, qkv + width, ld, qkv + 2 * width, ld, out, ldo, n, n, heads, pool);
        return;
    }
    attention(qkv, ld, qkv + width, ld, qkv + 2 * width, ld, out, ldo, n, n, heads, head_dim, -1, pool);
}

void encoder_attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                       int nq, int nk, int heads, ThreadPool& pool) {
    if (nk <= 0) throw std::logic_error("attention without keys");
    if (nq <= 0) return;
    const int n_pad = (nk + kKeys - 1) / kKeys * kKeys;
    // Per head: keys transposed in blocks of 32 ([n_pad / 32][64][32], zero
    // padded), then values [nk][64] contiguous. The caller's thread keeps the
    // buffer from layer to layer.
    const std::size_t head_floats = static_cast<std::size_t>(2) * n_pad * kHd;
    thread_local std::vector<float> t_layout;
    float* layout = grow(t_layout, head_floats * heads);
    // Tasks of one head and a few blocks of keys: one task per head left
    // threads idle (12 heads on 8 threads take two rounds).
    constexpr int kBlocksPerTask = 4;
    const int blocks = n_pad / kKeys, parts = (blocks + kBlocksPerTask - 1) / kBlocksPerTask;
    pool.parallel_for(heads * parts, [&](int task) {
        const int h = task / parts, p = task % parts;
        float* kd = layout + h * head_floats;
        float* vd = kd + static_cast<std::size_t>(n_pad) * kHd;
        for (int t = p * kBlocksPerTask * kKeys; t < std::min(n_pad, (p + 1) * kBlocksPerTask * kKeys); ++t) {
            float* kb = kd + static_cast<std::size_t>(t / kKeys) * kKeys * kHd + t % kKeys;
            if (t >= nk) {
                for (int c = 0; c < kHd; ++c) kb[c * kKeys] = 0.0f;
                continue;
            }
            const float* kr = k + static_cast<std::size_t>(t) * ldk + h * kHd;
            for (int c = 0; c < kHd; ++c) kb[c * kKeys] = kr[c];
            std::memcpy(vd + static_cast<std::size_t>(t) * kHd, v + static_cast<std::size_t>(t) * ldv + h * kHd,
                        sizeof(float) * kHd);
        }
    });
    const int groups = (nq + kQueries - 1) / kQueries;
    pool.parallel_for(heads * groups, [&](int task) {
        const int h = task / groups, i0 = (task % groups) * kQueries;
        const float* kd = layout + h * head_floats;
        head_task(q + static_cast<std::size_t>(i0) * ldq + h * kHd, ldq, std::min(kQueries, nq - i0), kd,
                  kd + static_cast<std::size_t>(n_pad) * kHd, nk, n_pad, out + static_cast<std::size_t>(i0) * ldo + h * kHd,
                  ldo);
    });
}

}  // namespace whisper
