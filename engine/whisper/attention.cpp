#include "attention.h"
#include "encoder_attention.h"
#include "nn_ops.h"
#include "simd.h"
#include "softmax.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace whisper {

namespace {

bool have_avx512() { return cpu_has_avx512f(); }

bool have_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return yes;
}

// Per-thread scratch that keeps its capacity between calls.
float* scratch(std::vector<float>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

thread_local std::vector<float> t_scores, t_gather;

__attribute__((target("avx512f"))) inline __m512 load16(const float* p) { return _mm512_loadu_ps(p); }
__attribute__((target("avx512f"))) inline __m512 load16(const std::uint16_t* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// ---- few queries against scattered key rows (self-attention of a step) ----

constexpr int kRowsAhead = 8;  // small int8, 8 threads: a step's self-attention 0.49 -> 0.41 ms

// The 64 key and 64 value entries of one head in a cache row (the rows need
// not start on a cache line, hence the last byte too).
template <class T>
inline void prefetch_row_part(const T* row, int k_off, int v_off) {
    constexpr int bytes = 64 * sizeof(T);
    for (const T* p : {row + k_off, row + v_off}) {
        const char* c = reinterpret_cast<const char*>(p);
        for (int b = 0; b < bytes; b += 64) _mm_prefetch(c + b, _MM_HINT_T0);
        _mm_prefetch(c + bytes - 1, _MM_HINT_T0);
    }
}

// A group of queries, so that each key and value row they share is read and
// widened once for the group rather than once per query. Rows hold float32 or
// float16. Keys [0, shared) are common[t] for every query (query i sees those
// below lim[i]); query i's keys [shared, lim[i]) are its own, lists[i][t].
// Each query's scores, softmax and weighted sum take the same operations in
// the same order however the group is formed.
template <int g, class T>
__attribute__((target("avx512f"))) void rows_group_hd64(const float* q, int ldq, const T* const* common,
                                                        const T* const* const* lists, int shared, int k_off,
                                                        int v_off, float* out, int ldo, int nk, const int* lim,
                                                        float* s) {
    const __m512 scale = _mm512_set1_ps(0.125f);  // 1 / sqrt(64)
    __m512 qr[g][4];
#pragma GCC unroll 6
    for (int i = 0; i < g; ++i)
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            qr[i][c] = _mm512_mul_ps(_mm512_loadu_ps(q + static_cast<std::size_t>(i) * ldq + 16 * c), scale);
    for (int t = 0; t < shared; ++t) {
        const T* kt = common[t] + k_off;
        // The rows lie scattered over the cache (a hypothesis's positions are
        // rows of every step's batch), beyond what the hardware predicts:
        // fetch a later row's key and value while this one is summed.
        if (t + kRowsAhead < shared) prefetch_row_part(common[t + kRowsAhead], k_off, v_off);
        const __m512 k0 = load16(kt), k1 = load16(kt + 16);
        const __m512 k2 = load16(kt + 32), k3 = load16(kt + 48);
#pragma GCC unroll 6
        for (int i = 0; i < g; ++i) {
            __m512 acc = _mm512_mul_ps(qr[i][0], k0);
            acc = _mm512_fmadd_ps(qr[i][1], k1, acc);
            acc = _mm512_fmadd_ps(qr[i][2], k2, acc);
            acc = _mm512_fmadd_ps(qr[i][3], k3, acc);
            s[static_cast<std::size_t>(i) * nk + t] = _mm512_reduce_add_ps(acc);
        }
    }
    for (int i = 0; i < g; ++i) {
        float* si = s + static_cast<std::size_t>(i) * nk;
        for (int t = shared; t < lim[i]; ++t) {
            const T* kt = lists[i][t] + k_off;
            if (t + kRowsAhead < lim[i]) prefetch_row_part(lists[i][t + kRowsAhead], k_off, v_off);
            __m512 acc = _mm512_mul_ps(qr[i][0], load16(kt));
            acc = _mm512_fmadd_ps(qr[i][1], load16(kt + 16), acc);
            acc = _mm512_fmadd_ps(qr[i][2], load16(kt + 32), acc);
            acc = _mm512_fmadd_ps(qr[i][3], load16(kt + 48), acc);
            si[t] = _mm512_reduce_add_ps(acc);
        }
        softmax_inplace(si, lim[i]);
        for (int t = lim[i]; t < shared; ++t) si[t] = 0.0f;  // masked keys weigh nothing
    }
    __m512 o[g][4];
#pragma GCC unroll 6
    for (int i = 0; i < g; ++i)
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) o[i][c] = _mm512_setzero_ps();
    for (int t = 0; t < shared; ++t) {
        const T* vt = common[t] + v_off;
        const __m512 v0 = load16(vt), v1 = load16(vt + 16);
        const __m512 v2 = load16(vt + 32), v3 = load16(vt + 48);
#pragma GCC unroll 6
        for (int i = 0; i < g; ++i) {
            const __m512 p = _mm512_set1_ps(s[static_cast<std::size_t>(i) * nk + t]);
            o[i][0] = _mm512_fmadd_ps(p, v0, o[i][0]);
            o[i][1] = _mm512_fmadd_ps(p, v1, o[i][1]);
            o[i][2] = _mm512_fmadd_ps(p, v2, o[i][2]);
            o[i][3] = _mm512_fmadd_ps(p, v3, o[i][3]);
        }
    }
#pragma GCC unroll 6
    for (int i = 0; i < g; ++i) {
        for (int t = shared; t < lim[i]; ++t) {
            const T* vt = lists[i][t] + v_off;
            const __m512 p = _mm512_set1_ps(s[static_cast<std::size_t>(i) * nk + t]);
            o[i][0] = _mm512_fmadd_ps(p, load16(vt), o[i][0]);
            o[i][1] = _mm512_fmadd_ps(p, load16(vt + 16), o[i][1]);
            o[i][2] = _mm512_fmadd_ps(p, load16(vt + 32), o[i][2]);
            o[i][3] = _mm512_fmadd_ps(p, load16(vt + 48), o[i][3]);
        }
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) _mm512_storeu_ps(out + static_cast<std::size_t>(i) * ldo + 16 * c, o[i][c]);
    }
}

template <class T>
void rows_shared_hd64(const float* q, int ldq, int m, const T* const* const* rows, int shared, int k_off, int v_off,
                      int nk, float* out, int ldo) {
    constexpr int kMost = 6;  // 4 vectors of query and of sum per query, within 32 registers
    float* s = scratch(t_scores, static_cast<std::size_t>(kMost) * nk);
    const int groups = (m + kMost - 1) / kMost;
    for (int gi = 0, i0 = 0; gi < groups; ++gi) {
        const int i1 = m * (gi + 1) / groups, g = i1 - i0;
        const float* qg = q + static_cast<std::size_t>(i0) * ldq;
        float* og = out + static_cast<std::size_t>(i0) * ldo;
        const T* const* const* rg = rows + i0;
        const int lim[kMost] = {nk, nk, nk, nk, nk, nk};
        switch (g) {
        case 6: rows_group_hd64<6, T>(qg, ldq, rows[0], rg, shared, k_off, v_off, og, ldo, nk, lim, s); break;
        case 5: rows_group_hd64<5, T>(qg, ldq, rows[0], rg, shared, k_off, v_off, og, ldo, nk, lim, s); break;
        case 4: rows_group_hd64<4, T>(qg, ldq, rows[0], rg, shared, k_off, v_off, og, ldo, nk, lim, s); break;
        case 3: rows_group_hd64<3, T>(qg, ldq, rows[0], rg, shared, k_off, v_off, og, ldo, nk, lim, s); break;
        case 2: rows_group_hd64<2, T>(qg, ldq, rows[0], rg, shared, k_off, v_off, og, ldo, nk, lim, s); break;
        default: rows_group_hd64<1, T>(qg, ldq, rows[0], rg, shared, k_off, v_off, og, ldo, nk, lim, s); break;
        }
        i0 = i1;
    }
}

template <class T>
void rows_few_queries_hd64(const float* q, int ldq, int m, const T* const* rows, int k_off, int v_off, int nk,
                           int causal_offset, float* out, int ldo) {
    float* s = scratch(t_scores, static_cast<std::size_t>(4) * nk);
    for (int i0 = 0; i0 < m; i0 += 4) {
        const int g = std::min(4, m - i0);
        int lim[4];
        for (int i = 0; i < g; ++i) lim[i] = causal_offset >= 0 ? std::min(nk, i0 + i + causal_offset + 1) : nk;
        const float* qg = q + static_cast<std::size_t>(i0) * ldq;
        float* og = out + static_cast<std::size_t>(i0) * ldo;
        // Every query's keys are the one list; masked ones weigh nothing.
        const int all = *std::max_element(lim, lim + g);
        switch (g) {
        case 4: rows_group_hd64<4, T>(qg, ldq, rows, nullptr, all, k_off, v_off, og, ldo, nk, lim, s); break;
        case 3: rows_group_hd64<3, T>(qg, ldq, rows, nullptr, all, k_off, v_off, og, ldo, nk, lim, s); break;
        case 2: rows_group_hd64<2, T>(qg, ldq, rows, nullptr, all, k_off, v_off, og, ldo, nk, lim, s); break;
        default: rows_group_hd64<1, T>(qg, ldq, rows, nullptr, all, k_off, v_off, og, ldo, nk, lim, s); break;
        }
    }
}

__attribute__((target("avx512f,f16c"))) void half_to_floats(const std::uint16_t* src, float* dst, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(dst + i, load16(src + i));
    for (; i < n; ++i) dst[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(src[i])));
}

__attribute__((target("avx512f,f16c"))) void floats_to_half(const float* src, std::uint16_t* dst, int n) {
    // Saturated: a value beyond float16's range keeps its sign and stays finite.
    const __m512 hi = _mm512_set1_ps(65504.0f), lo = _mm512_set1_ps(-65504.0f);
    constexpr int rnd = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm512_cvtps_ph(_mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(src + i), lo), hi), rnd));
    for (; i < n; ++i)
        dst[i] = static_cast<std::uint16_t>(
            _mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(std::clamp(src[i], -65504.0f, 65504.0f)), rnd), 0));
}

// ---- few queries against a head-major source (cross-attention of a step) ----

constexpr int kB = HeadMajorKV::kBlock;
constexpr int kMaxGroup = 8;  // queries per pass over a head's keys

// Scores of M queries against 32 keys per block need no horizontal sums: the
// keys of a block are transposed, so one vector holds 16 keys' column c.
// Keys [t0, t1) only (t0 a multiple of the block): the softmax is over those
// keys, and its log-sum-exp goes to lse[r] when lse is given.
template <int M, class T>
__attribute__((target("avx512f"))) void head_group_hd64(const float* q, int ldq, const T* kt, const T* v, int t0,
                                                        int t1, float* s, float* out, int ldo, float* lse) {
    alignas(64) float qs[M][64];
    for (int r = 0; r < M; ++r)
        for (int c = 0; c < 64; ++c) qs[r][c] = q[static_cast<std::size_t>(r) * ldq + c] * 0.125f;
    const int n = t1 - t0, n_pad = (n + kB - 1) / kB * kB;
    for (int b = 0; b < n_pad; b += kB) {
        const T* kb = kt + static_cast<std::size_t>(t0 + b) * 64;
        __m512 acc[M][2];
#pragma GCC unroll 8
        for (int r = 0; r < M; ++r) acc[r][0] = acc[r][1] = _mm512_setzero_ps();
#pragma GCC unroll 2
        for (int c = 0; c < 64; ++c) {
            const __m512 k0 = load16(kb + c * kB), k1 = load16(kb + c * kB + 16);
#pragma GCC unroll 8
            for (int r = 0; r < M; ++r) {
                const __m512 qv = _mm512_set1_ps(qs[r][c]);
                acc[r][0] = _mm512_fmadd_ps(qv, k0, acc[r][0]);
                acc[r][1] = _mm512_fmadd_ps(qv, k1, acc[r][1]);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < M; ++r) {
            _mm512_storeu_ps(s + static_cast<std::size_t>(r) * n_pad + b, acc[r][0]);
            _mm512_storeu_ps(s + static_cast<std::size_t>(r) * n_pad + b + 16, acc[r][1]);
        }
    }
    for (int r = 0; r < M; ++r) {
        const float l = softmax_inplace_lse(s + static_cast<std::size_t>(r) * n_pad, n);
        if (lse) lse[r] = l;
    }
    // Few rows keep all 64 output columns in registers; more rows take two halves.
    constexpr int W = M <= 6 ? 4 : 2;
    for (int c0 = 0; c0 < 64; c0 += 16 * W) {
        __m512 o[M][W];
#pragma GCC unroll 8
        for (int r = 0; r < M; ++r)
#pragma GCC unroll 4
            for (int j = 0; j < W; ++j) o[r][j] = _mm512_setzero_ps();
        for (int t = 0; t < n; ++t) {
            const T* vt = v + static_cast<std::size_t>(t0 + t) * 64 + c0;
            __m512 vv[W];
#pragma GCC unroll 4
            for (int j = 0; j < W; ++j) vv[j] = load16(vt + 16 * j);
#pragma GCC unroll 8
            for (int r = 0; r < M; ++r) {
                const __m512 p = _mm512_set1_ps(s[static_cast<std::size_t>(r) * n_pad + t]);
#pragma GCC unroll 4
                for (int j = 0; j < W; ++j) o[r][j] = _mm512_fmadd_ps(p, vv[j], o[r][j]);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < M; ++r)
#pragma GCC unroll 4
            for (int j = 0; j < W; ++j) _mm512_storeu_ps(out + static_cast<std::size_t>(r) * ldo + c0 + 16 * j, o[r][j]);
    }
}

// Any head size, float32 storage: plain loops the compiler vectorises.
template <int M>
__attribute__((always_inline)) inline void head_group_plain(const float* q, int ldq, int hd, const float* kt,
                                                            const float* v, int t0, int t1, float* s, float* out,
                                                            int ldo, float* lse) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    const int n = t1 - t0, n_pad = (n + kB - 1) / kB * kB;
    for (int b = 0; b < n_pad; b += kB) {
        const float* kb = kt + static_cast<std::size_t>(t0 + b) * hd;
        float acc[M][kB] = {};
        for (int c = 0; c < hd; ++c) {
            const float* kc = kb + c * kB;
            for (int r = 0; r < M; ++r) {
                const float qv = q[static_cast<std::size_t>(r) * ldq + c] * scale;
                for (int j = 0; j < kB; ++j) acc[r][j] += qv * kc[j];
            }
        }
        for (int r = 0; r < M; ++r) std::memcpy(s + static_cast<std::size_t>(r) * n_pad + b, acc[r], sizeof acc[r]);
    }
    for (int r = 0; r < M; ++r) {
        float* sr = s + static_cast<std::size_t>(r) * n_pad;
        const float l = softmax_inplace_lse(sr, n);
        if (lse) lse[r] = l;
        float* o = out + static_cast<std::size_t>(r) * ldo;
        std::fill(o, o + hd, 0.0f);
        for (int t = 0; t < n; ++t) {
            const float p = sr[t];
            const float* vt = v + static_cast<std::size_t>(t0 + t) * hd;
            for (int c = 0; c < hd; ++c) o[c] += p * vt[c];
        }
    }
}

template <int M>
__attribute__((target("avx2,fma"))) void head_group_avx2(const float* q, int ldq, int hd, const float* kt,
                                                         const float* v, int t0, int t1, float* s, float* out,
                                                         int ldo, float* lse) {
    head_group_plain<M>(q, ldq, hd, kt, v, t0, t1, s, out, ldo, lse);
}

template <int M>
void head_group_default(const float* q, int ldq, int hd, const float* kt, const float* v, int t0, int t1, float* s,
                        float* out, int ldo, float* lse) {
    head_group_plain<M>(q, ldq, hd, kt, v, t0, t1, s, out, ldo, lse);
}

template <int M>
void head_group(const float* q, int ldq, int hd, const float* kt, const float* v, int t0, int t1, float* s,
                float* out, int ldo, float* lse) {
    if (hd == 64 && have_avx512()) head_group_hd64<M, float>(q, ldq, kt, v, t0, t1, s, out, ldo, lse);
    else if (have_avx2()) head_group_avx2<M>(q, ldq, hd, kt, v, t0, t1, s, out, ldo, lse);
    else head_group_default<M>(q, ldq, hd, kt, v, t0, t1, s, out, ldo, lse);
}

template <int M>
void head_group(const float* q, int ldq, int, const std::uint16_t* kt, const std::uint16_t* v, int t0, int t1,
                float* s, float* out, int ldo, float* lse) {
    head_group_hd64<M, std::uint16_t>(q, ldq, kt, v, t0, t1, s, out, ldo, lse);
}

// Queries [0, m) of one head against keys [t0, t1); lse (when given) gets
// each query's log-sum-exp over those keys.
template <class T>
void head_queries(const float* q, int ldq, int m, int hd, const T* kt, const T* v, int t0, int t1, float* out,
                  int ldo, float* lse) {
    const int n_pad = (t1 - t0 + kB - 1) / kB * kB;
    float* s = scratch(t_scores, static_cast<std::size_t>(kMaxGroup) * n_pad);
    for (int i0 = 0; i0 < m; i0 += kMaxGroup) {
        const float* qg = q + static_cast<std::size_t>(i0) * ldq;
        float* og = out + static_cast<std::size_t>(i0) * ldo;
        float* lg = lse ? lse + i0 : nullptr;
        switch (std::min(kMaxGroup, m - i0)) {
        case 8: head_group<8>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        case 7: head_group<7>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        case 6: head_group<6>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        case 5: head_group<5>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        case 4: head_group<4>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        case 3: head_group<3>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        case 2: head_group<2>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        default: head_group<1>(qg, ldq, hd, kt, v, t0, t1, s, og, ldo, lg); break;
        }
    }
}

__attribute__((target("avx512f"))) void to_half(const float* src, std::uint16_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm512_cvtps_ph(_mm512_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

}  // namespace

bool fast_attention_kernels(int head_dim) { return head_dim == 64 && have_avx512(); }

void attention_head_gemm(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                         int m, int nk, int head_dim, int causal_offset) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(head_dim));
    // Keys beyond the last query's causal limit are never needed.
    const int kn = causal_offset >= 0 ? std::min(nk, m + causal_offset) : nk;
    if (kn <= 0) throw std::logic_error("attention without keys");
    std::vector<float> s(static_cast<std::size_t>(m) * kn);
    sgemm(m, kn, head_dim, scale, q, ldq, k, ldk, true, 0.0f, s.data(), kn);
    for (int i = 0; i < m; ++i) {
        float* row = s.data() + static_cast<std::size_t>(i) * kn;
        const int lim = causal_offset >= 0 ? std::min(kn, i + causal_offset + 1) : kn;
        softmax_inplace(row, lim);
        for (int j = lim; j < kn; ++j) row[j] = 0.0f;
    }
    sgemm(m, head_dim, kn, 1.0f, s.data(), kn, v, ldv, false, 0.0f, out, ldo);
}

void store_half_row(const float* src, std::uint16_t* dst, int n) {
    if (!have_avx512()) throw std::logic_error("float16 rows without the kernels that read them");
    floats_to_half(src, dst, n);
}

namespace {

void row_to_floats(const float* src, float* dst, int n) { std::memcpy(dst, src, sizeof(float) * n); }
void row_to_floats(const std::uint16_t* src, float* dst, int n) { half_to_floats(src, dst, n); }

// More queries than the step kernels take: the rows gathered into one block
// for the GEMM path.
template <class T>
void rows_through_gemm(const float* q, int ldq, int m, const T* const* rows, int k_off, int v_off, int nk,
                       int head_dim, int causal_offset, float* out, int ldo) {
    float* g = scratch(t_gather, static_cast<std::size_t>(2) * nk * head_dim);
    float* gk = g;
    float* gv = g + static_cast<std::size_t>(nk) * head_dim;
    for (int t = 0; t < nk; ++t) {
        row_to_floats(rows[t] + k_off, gk + static_cast<std::size_t>(t) * head_dim, head_dim);
        row_to_floats(rows[t] + v_off, gv + static_cast<std::size_t>(t) * head_dim, head_dim);
    }
    attention_head_gemm(q, ldq, gk, head_dim, gv, head_dim, out, ldo, m, nk, head_dim, causal_offset);
}

}  // namespace

void attention_head_rows(const float* q, int ldq, int m, const std::uint16_t* const* rows, int k_off, int v_off,
                         int nk, int head_dim, int causal_offset, float* out, int ldo) {
    if (nk <= 0) throw std::logic_error("attention without keys");
    if (!fast_attention_kernels(head_dim)) throw std::logic_error("float16 rows without the kernels that read them");
    if (m <= 8) rows_few_queries_hd64(q, ldq, m, rows, k_off, v_off, nk, causal_offset, out, ldo);
    else rows_through_gemm(q, ldq, m, rows, k_off, v_off, nk, head_dim, causal_offset, out, ldo);
}

void attention_head_rows(const float* q, int ldq, int m, const float* const* rows, int k_off, int v_off, int nk,
                         int head_dim, int causal_offset, float* out, int ldo) {
    if (nk <= 0) throw std::logic_error("attention without keys");
    if (m <= 8 && fast_attention_kernels(head_dim))
        rows_few_queries_hd64(q, ldq, m, rows, k_off, v_off, nk, causal_offset, out, ldo);
    else
        rows_through_gemm(q, ldq, m, rows, k_off, v_off, nk, head_dim, causal_offset, out, ldo);
}

void attention_hypotheses_rows(const float* q, int ldq, int m, const std::uint16_t* const* const* rows, int shared,
                               int k_off, int v_off, int nk, int head_dim, float* out, int ldo) {
    if (nk <= 0) throw std::logic_error("attention without keys");
    if (shared < 0 || shared > nk) throw std::logic_error("attention: shared rows beyond the keys");
    if (!fast_attention_kernels(head_dim)) throw std::logic_error("float16 rows without the kernels that read them");
    rows_shared_hd64(q, ldq, m, rows, shared, k_off, v_off, nk, out, ldo);
}

void attention_hypotheses_rows(const float* q, int ldq, int m, const float* const* const* rows, int shared, int k_off,
                               int v_off, int nk, int head_dim, float* out, int ldo) {
    if (nk <= 0) throw std::logic_error("attention without keys");
    if (shared < 0 || shared > nk) throw std::logic_error("attention: shared rows beyond the keys");
    if (fast_attention_kernels(head_dim)) {
        rows_shared_hd64(q, ldq, m, rows, shared, k_off, v_off, nk, out, ldo);
        return;
    }
    std::vector<const float*> list(rows[0], rows[0] + nk);
    for (int i = 0; i < m; ++i) {
        std::copy(rows[i] + shared, rows[i] + nk, list.begin() + shared);
        attention_head_rows(q + static_cast<std::size_t>(i) * ldq, ldq, 1, list.data(), k_off, v_off, nk, head_dim, nk - 1,
                            out + static_cast<std::size_t>(i) * ldo, ldo);
    }
}

void attention_head(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                    int m, int nk, int head_dim, int causal_offset) {
    if (m <= 8 && fast_attention_kernels(head_dim)) {
        if (nk <= 0) throw std::logic_error("attention without keys");
        std::vector<const float*> rows(nk);
        std::vector<float> packed(static_cast<std::size_t>(nk) * 2 * head_dim);
        for (int t = 0; t < nk; ++t) {
            float* p = packed.data() + static_cast<std::size_t>(t) * 2 * head_dim;
            std::memcpy(p, k + static_cast<std::size_t>(t) * ldk, sizeof(float) * head_dim);
            std::memcpy(p + head_dim, v + static_cast<std::size_t>(t) * ldv, sizeof(float) * head_dim);
            rows[t] = p;
        }
        rows_few_queries_hd64<float>(q, ldq, m, rows.data(), 0, head_dim, nk, causal_offset, out, ldo);
        return;
    }
    attention_head_gemm(q, ldq, k, ldk, v, ldv, out, ldo, m, nk, head_dim, causal_offset);
}

void attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
               int nq, int nk, int heads, int head_dim, int causal_offset, ThreadPool& pool) {
    if (causal_offset < 0 && encoder_attention_supported(head_dim)) {
        encoder_attention(q, ldq, k, ldk, v, ldv, out, ldo, nq, nk, heads, pool);
        return;
    }
    const int qb = 64;
    const int q_tiles = (nq + qb - 1) / qb;
    pool.parallel_for(heads * q_tiles, [&](int t) {
        const int h = t / q_tiles;
        const int q0 = (t % q_tiles) * qb;
        const int m = std::min(qb, nq - q0);
        attention_head(q + static_cast<std::size_t>(q0) * ldq + h * head_dim, ldq, k + h * head_dim, ldk,
                       v + h * head_dim, ldv, out + static_cast<std::size_t>(q0) * ldo + h * head_dim, ldo, m, nk,
                       head_dim, causal_offset >= 0 ? causal_offset + q0 : -1);
    });
}

namespace {

// One block of 32 keys (rows t0 .. t0 + 31 of one head, zero past n) transposed
// into tile [hd][32]; its values copied as rows into vals [32][hd].
void gather_block(const float* k, int ldk, const float* v, int ldv, int t0, int n, int hd, float* tile, float* vals) {
    for (int i = 0; i < kB; ++i) {
        const int t = t0 + i;
        float* vr = vals + static_cast<std::size_t>(i) * hd;
        if (t >= n) {
            for (int c = 0; c < hd; ++c) tile[c * kB + i] = 0.0f;
            std::fill(vr, vr + hd, 0.0f);
            continue;
        }
        const float* kr = k + static_cast<std::size_t>(t) * ldk;
        for (int c = 0; c < hd; ++c) tile[c * kB + i] = kr[c];
        std::memcpy(vr, v + static_cast<std::size_t>(t) * ldv, sizeof(float) * hd);
    }
}

// Whether all n values (a multiple of 16) fit float16 (|x| <= 60000; NaN does not).
__attribute__((target("avx512f"))) bool fits_half(const float* x, std::size_t n) {
    const __m512 lim = _mm512_set1_ps(60000.0f);
    __mmask16 bad = 0;
    for (std::size_t i = 0; i < n; i += 16)
        bad |= _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_loadu_ps(x + i)), lim, _CMP_NLE_UQ);
    return bad == 0;
}

}  // namespace

HeadMajorKV::HeadMajorKV(const float* k, int ldk, const float* v, int ldv, int n, int heads, int head_dim, bool half,
                         ThreadPool& pool)
    : n_(n), n_pad_((n + kB - 1) / kB * kB), heads_(heads), hd_(head_dim) {
    if (n <= 0 || heads <= 0 || head_dim <= 0) throw std::logic_error("HeadMajorKV: empty source");
    // float16 holds about three decimal digits up to 65504: enough for keys and
    // values of an int8 network, but only when every value fits.
    half_ = half && fast_attention_kernels(head_dim);
    // Tasks of one head and a few blocks of 32 keys: every thread gets work
    // (one task per head left most of them idle), and each task writes every
    // value of its part, padding included, so the storage needs no clearing.
    constexpr int kBlocksPerTask = 4;
    const int blocks = n_pad_ / kB;
    const int parts = (blocks + kBlocksPerTask - 1) / kBlocksPerTask;
    const std::size_t per_head = 2 * head_size();
    const std::size_t block_values = static_cast<std::size_t>(kB) * head_dim;
    auto build = [&](bool to16) {
        std::atomic<bool> fits{true};
        pool.parallel_for(heads * parts, [&](int task) {
            const int h = task / parts, p = task % parts;
            thread_local std::vector<float> buf;
            if (buf.size() < 2 * block_values) buf.resize(2 * block_values);
            float* tile = buf.data();
            float* vals = tile + block_values;
            for (int b = p * kBlocksPerTask; b < std::min(blocks, (p + 1) * kBlocksPerTask); ++b) {
                const std::size_t at = static_cast<std::size_t>(b) * block_values;
                float* kd = to16 ? tile : f32_.data() + keys_at(h) + at;
                float* vd = to16 ? vals : f32_.data() + values_at(h) + at;
                gather_block(k + h * head_dim, ldk, v + h * head_dim, ldv, b * kB, n, head_dim, kd, vd);
                if (!to16) continue;
                if (!fits_half(tile, 2 * block_values)) {
                    fits.store(false, std::memory_order_relaxed);
                    return;
                }
                to_half(tile, f16_.data() + keys_at(h) + at, block_values);
                to_half(vals, f16_.data() + values_at(h) + at, block_values);
            }
        });
        return fits.load();
    };
    if (half_) {
        f16_.resize(per_head * heads);
        if (build(true)) return;
        half_ = false;
        decltype(f16_)().swap(f16_);
    }
    f32_.resize(per_head * heads);
    build(false);
}

void HeadMajorKV::attend_part(const float* q, int ldq, int m, int h, int t0, int t1, float* out, int ldo,
                              float* lse) const {
    const float* qh = q + h * hd_;
    float* oh = out + h * hd_;
    if (half_)
        head_queries(qh, ldq, m, hd_, f16_.data() + keys_at(h), f16_.data() + values_at(h), t0, t1, oh, ldo, lse);
    else
        head_queries(qh, ldq, m, hd_, f32_.data() + keys_at(h), f32_.data() + values_at(h), t0, t1, oh, ldo, lse);
}

void HeadMajorKV::attend(const float* q, int ldq, int m, float* out, int ldo, ThreadPool& pool) const {
    // Tasks: heads x groups of queries x parts of the keys. A decoding step has
    // fewer heads than a pool wants tasks, so the keys are split too (parts of
    // at least 128 keys), each part's softmax weighted by its share in the end.
    // The parts follow the shape only, never the thread count: the weighting
    // rounds differently from one pass, and a transcript must not depend on
    // how many cores it ran on. 24 tasks keep 8 threads busy at 12 heads.
    constexpr int kWantTasks = 24;
    const int groups = (m + kMaxGroup - 1) / kMaxGroup;
    const int blocks = n_pad_ / kB;
    int parts = (kWantTasks + heads_ * groups - 1) / (heads_ * groups);
    parts = std::clamp(parts, 1, std::clamp(blocks / 4, 1, 64));
    if (parts == 1) {
        pool.parallel_for(heads_ * groups, [&](int t) {
            const int h = t / groups, i0 = (t % groups) * kMaxGroup;
            attend_part(q + static_cast<std::size_t>(i0) * ldq, ldq, std::min(kMaxGroup, m - i0), h, 0, n_,
                        out + static_cast<std::size_t>(i0) * ldo, ldo, nullptr);
        });
        return;
    }
    // Per part: outputs [m x heads*hd], log-sum-exps [heads x m].
    const int width = heads_ * hd_;
    thread_local std::vector<float> t_parts;
    const std::size_t part_out = static_cast<std::size_t>(m) * width, part_lse = static_cast<std::size_t>(heads_) * m;
    float* buf = scratch(t_parts, parts * (part_out + part_lse));
    float* outs = buf;
    float* lses = buf + parts * part_out;
    // The part of a (head, group of queries) that finishes last merges them,
    // so that the merges run side by side rather than after the job.
    std::vector<std::atomic<int>> left(static_cast<std::size_t>(heads_) * groups);
    for (auto& l : left) l.store(parts, std::memory_order_relaxed);
    pool.parallel_for(heads_ * groups * parts, [&](int t) {
        const int p = t % parts, hg = t / parts;
        const int h = hg / groups, i0 = (hg % groups) * kMaxGroup;
        const int t0 = blocks * p / parts * kB, t1 = std::min(n_, blocks * (p + 1) / parts * kB);
        const int g = std::min(kMaxGroup, m - i0);
        attend_part(q + static_cast<std::size_t>(i0) * ldq, ldq, g, h, t0, t1,
                    outs + p * part_out + static_cast<std::size_t>(i0) * width, width,
                    lses + p * part_lse + static_cast<std::size_t>(h) * m + i0);
        if (left[hg].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        for (int r = i0; r < i0 + g; ++r) {
            float mx = -std::numeric_limits<float>::infinity();
            for (int k = 0; k < parts; ++k) mx = std::max(mx, lses[k * part_lse + static_cast<std::size_t>(h) * m + r]);
            float w[64];
            float total = 0.0f;
            for (int k = 0; k < parts; ++k) {
                w[k] = std::exp(lses[k * part_lse + static_cast<std::size_t>(h) * m + r] - mx);
                total += w[k];
            }
            float* o = out + static_cast<std::size_t>(r) * ldo + h * hd_;
            for (int c = 0; c < hd_; ++c) o[c] = 0.0f;
            for (int k = 0; k < parts; ++k) {
                const float wp = w[k] / total;
                const float* src = outs + k * part_out + static_cast<std::size_t>(r) * width + h * hd_;
                for (int c = 0; c < hd_; ++c) o[c] += wp * src[c];
            }
        }
    });
}

}  // namespace whisper
