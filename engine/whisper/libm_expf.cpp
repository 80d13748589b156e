#include "libm_expf.h"
#include "simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace whisper {
namespace {

// The GNU C library's expf on x86-64 with FMA: x * 32/ln2 = k + r, then
// 2^(k/32) from a table and 2^(r/32) from a cubic, all in double with fused
// multiply-adds, rounded to float once at the end. Inputs at or below -88 and
// at or above 88 (and NaN) take the library's own special paths, so lanes
// holding them are handed to std::exp; only lanes that underflow to exactly 0
// in the library are set to 0 here.
constexpr double kInvLn2N = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double kShift = 0x1.8p+52;
constexpr double kC0 = 0x1.c6af84b912394p-20, kC1 = 0x1.ebfce50fac4f3p-13, kC2 = 0x1.62e42ff0c52d6p-6;
constexpr float kUnderflow = -0x1.9fe368p6f;  // below this the library returns exactly 0
constexpr float kPlain = 88.0f;                // |x| below this takes the library's plain path

// 2^(i/32) as bits, less i << 47 (the exponent the index carries back in).
alignas(64) constexpr std::uint64_t kTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

struct ExpConstants {
    __m512i ta, tb, tc, td;
    __m512d inv, dshift, c0, c1, c2, one;
    __m256 vs, plain, under, abs_mask;
};

__attribute__((target("avx512f,avx512dq"))) inline ExpConstants exp_constants(float shift) {
    ExpConstants k;
    k.ta = _mm512_loadu_si512(kTable);
    k.tb = _mm512_loadu_si512(kTable + 8);
    k.tc = _mm512_loadu_si512(kTable + 16);
    k.td = _mm512_loadu_si512(kTable + 24);
    k.inv = _mm512_set1_pd(kInvLn2N);
    k.dshift = _mm512_set1_pd(kShift);
    k.c0 = _mm512_set1_pd(kC0);
    k.c1 = _mm512_set1_pd(kC1);
    k.c2 = _mm512_set1_pd(kC2);
    k.one = _mm512_set1_pd(1.0);
    k.vs = _mm256_set1_ps(shift);
    k.plain = _mm256_set1_ps(kPlain);
    k.under = _mm256_set1_ps(kUnderflow);
    k.abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    return k;
}

// exp(x[0..8) - shift), each lane with the library's bits.
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m256 exp8(const float* x, const ExpConstants& k) {
    const __m256 xf = _mm256_sub_ps(_mm256_loadu_ps(x), k.vs);
    const __m512d xd = _mm512_cvtps_pd(xf);
    __m512d kd = _mm512_fmadd_pd(k.inv, xd, k.dshift);
    const __m512i ki = _mm512_castpd_si512(kd);
    kd = _mm512_sub_pd(kd, k.dshift);
    const __m512d r = _mm512_fmsub_pd(k.inv, xd, kd);
    const __m512i idx = _mm512_and_si512(ki, _mm512_set1_epi64(31));
    const __m512i low = _mm512_permutex2var_epi64(k.ta, idx, k.tb);
    const __m512i high = _mm512_permutex2var_epi64(k.tc, idx, k.td);
    const __mmask8 upper = _mm512_test_epi64_mask(idx, _mm512_set1_epi64(16));
    __m512i t = _mm512_mask_blend_epi64(upper, low, high);
    t = _mm512_add_epi64(t, _mm512_slli_epi64(ki, 47));
    const __m512d sc = _mm512_castsi512_pd(t);
    const __m512d z = _mm512_fmadd_pd(k.c0, r, k.c1);
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d y = _mm512_fmadd_pd(k.c2, r, k.one);
    y = _mm512_fmadd_pd(z, r2, y);
    y = _mm512_mul_pd(y, sc);
    __m256 e = _mm512_cvtpd_ps(y);
    // Lanes outside the plain path: exactly 0 below the underflow bound,
    // the library's own value for the rest (and NaN).
    const __m256 ax = _mm256_and_ps(xf, k.abs_mask);
    const int odd = _mm256_movemask_ps(_mm256_cmp_ps(ax, k.plain, _CMP_NLT_UQ));
    if (odd) {
        const __m256 below = _mm256_cmp_ps(xf, k.under, _CMP_LT_OQ);
        e = _mm256_blendv_ps(e, _mm256_setzero_ps(), below);
        // Disabled entries and far tails are all below the bound: most
        // such blocks need no call of the library.
        const int library = odd & ~_mm256_movemask_ps(below);
        if (library) {
            alignas(32) float xs[8], es[8];
            _mm256_store_ps(xs, xf);
            _mm256_store_ps(es, e);
            for (int j = 0; j < 8; ++j)
                if (library >> j & 1) es[j] = std::exp(xs[j]);
            e = _mm256_load_ps(es);
        }
    }
    return e;
}

__attribute__((target("avx512f,avx512dq"))) void exp_avx512(const float* x, float shift, float* out, std::size_t n) {
    const ExpConstants k = exp_constants(shift);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, exp8(x + i, k));
    for (; i < n; ++i) out[i] = std::exp(x[i] - shift);
}

// The ordered sum; the exponentials of the next lanes are computed while the
// additions of the last ones wait on each other.
__attribute__((target("avx512f,avx512dq"))) float exp_sum_avx512(const float* x, float shift, float skip,
                                                                 std::size_t n, float s) {
    const ExpConstants k = exp_constants(shift);
    const __m256 vskip = _mm256_set1_ps(skip);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 e = exp8(x + i, k);
        e = _mm256_blendv_ps(e, _mm256_setzero_ps(), _mm256_cmp_ps(_mm256_loadu_ps(x + i), vskip, _CMP_EQ_OQ));
        alignas(32) float es[8];
        _mm256_store_ps(es, e);
        for (int j = 0; j < 8; ++j) s += es[j];
    }
    for (; i < n; ++i) s += x[i] != skip ? std::exp(x[i] - shift) : 0.0f;
    return s;
}

void exp_scalar(const float* x, float shift, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::exp(x[i] - shift);
}

using ExpFn = void (*)(const float*, float, float*, std::size_t);

// The vector form, if the processor has it and it gives the library's bits on
// a spread of inputs: every table entry, both ends of the plain range, the
// special lanes, and a sweep of the range the search feeds it.
ExpFn pick() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512dq")) return exp_scalar;
    constexpr std::size_t kProbe = 8192;
    static float xs[kProbe], got[kProbe];
    std::size_t n = 0;
    const float edges[] = {0.0f, -0.0f, -1e-30f, 1e-30f, -87.99999f, -88.0f, -88.00001f, 87.99999f, 88.0f,
                           -103.0f, -103.5f, -103.97f, -104.0f, -200.0f, -INFINITY, INFINITY, NAN,
                           std::numeric_limits<float>::lowest(), 0.5f * 0.693147f / 32.0f};
    for (float e : edges) xs[n++] = e;
    for (int k = -32 * 104; k <= 32 * 2 && n < kProbe; ++k) xs[n++] = static_cast<float>(k) * 0.693147180559945f / 32.0f;
    std::uint32_t seed = 12345;
    while (n < kProbe) {
        seed = seed * 1664525u + 1013904223u;
        xs[n++] = -static_cast<float>(seed >> 8) * (100.0f / 16777216.0f);
    }
    exp_avx512(xs, 0.0f, got, kProbe);
    for (std::size_t i = 0; i < kProbe; ++i) {
        const float want = std::exp(xs[i]);
        if (std::memcmp(&want, &got[i], sizeof want) != 0) return exp_scalar;
    }
    return exp_avx512;
}

ExpFn chosen() {
    static const ExpFn fn = pick();
    return fn;
}

}  // namespace

void exp_shifted(const float* x, float shift, float* out, std::size_t n) { chosen()(x, shift, out, n); }

float exp_shifted_sum(const float* x, float shift, float skip, std::size_t n) {
    float s = 0.0f;
    if (chosen() != exp_scalar) return exp_sum_avx512(x, shift, skip, n, s);
    for (std::size_t i = 0; i < n; ++i) s += x[i] != skip ? std::exp(x[i] - shift) : 0.0f;
    return s;
}

bool exp_shifted_is_vector() { return chosen() != exp_scalar; }

}  // namespace whisper
