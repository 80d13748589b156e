#include "softmax.h"
#include "simd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace whisper {

namespace {

// exp on [-87.3, 88.3] by range reduction to r in [-ln2/2, ln2/2] and a degree-6
// polynomial: relative error about 2e-7, which float32 attention cannot see.
constexpr float kLog2e = 1.44269504088896341f;
constexpr float kLn2Hi = 0.693359375f, kLn2Lo = -2.12194440e-4f;
constexpr float kP0 = 1.9875691500e-4f, kP1 = 1.3981999507e-3f, kP2 = 8.3334519073e-3f, kP3 = 4.1665795894e-2f,
                kP4 = 1.6666665459e-1f, kP5 = 5.0000001201e-1f;

// exp of every lane of x, written once for both vector widths: P(op) names
// the width's intrinsic (_mm512_op_ps or _mm256_op_ps), ROUND and SCALE2 its
// round-to-nearest and y * 2^k, the two steps the widths spell differently.
// A macro, because a template cannot take on the target of the function that
// expands it, and the intrinsics need that target.
#define OMB_EXP_LANES(P, ROUND, SCALE2, x)                                                 \
    do {                                                                                   \
        x = P(max)(P(min)(x, P(set1)(88.3f)), P(set1)(-87.3f));                            \
        const auto fx_ = ROUND(P(mul)(x, P(set1)(kLog2e)));                                \
        x = P(fnmadd)(fx_, P(set1)(kLn2Hi), x);                                            \
        x = P(fnmadd)(fx_, P(set1)(kLn2Lo), x);                                            \
        auto y_ = P(fmadd)(P(set1)(kP0), x, P(set1)(kP1));                                 \
        y_ = P(fmadd)(y_, x, P(set1)(kP2));                                                \
        y_ = P(fmadd)(y_, x, P(set1)(kP3));                                                \
        y_ = P(fmadd)(y_, x, P(set1)(kP4));                                                \
        y_ = P(fmadd)(y_, x, P(set1)(kP5));                                                \
        y_ = P(fmadd)(y_, P(mul)(x, x), P(add)(x, P(set1)(1.0f)));                         \
        x = SCALE2(y_, fx_);                                                               \
    } while (0)
#define OMB_PS512(op) _mm512_##op##_ps
#define OMB_PS256(op) _mm256_##op##_ps

__attribute__((target("avx512f"))) inline __m512 round512(__m512 x) {
    return _mm512_roundscale_ps(x, _MM_FROUND_TO_NEAREST_INT);
}

__attribute__((target("avx512f"), always_inline)) inline __m512 exp512(__m512 x) {
    OMB_EXP_LANES(OMB_PS512, round512, _mm512_scalef_ps, x);
    return x;
}

__attribute__((target("avx512f"))) float softmax_avx512(float* row, int n) {
    __m512 vmax = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    int i = 0;
    for (; i + 16 <= n; i += 16) vmax = _mm512_max_ps(vmax, _mm512_loadu_ps(row + i));
    float mx = _mm512_reduce_max_ps(vmax);
    for (; i < n; ++i) mx = std::max(mx, row[i]);
    const __m512 vm = _mm512_set1_ps(mx);
    __m512 vsum = _mm512_setzero_ps();
    i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 e = exp512(_mm512_sub_ps(_mm512_loadu_ps(row + i), vm));
        _mm512_storeu_ps(row + i, e);
        vsum = _mm512_add_ps(vsum, e);
    }
    if (i < n) {
        const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __m512 e = exp512(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, row + i), vm));
        _mm512_mask_storeu_ps(row + i, m, e);
        vsum = _mm512_add_ps(vsum, _mm512_maskz_mov_ps(m, e));
    }
    const float sum = _mm512_reduce_add_ps(vsum);
    const __m512 inv = _mm512_set1_ps(1.0f / sum);
    i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(row + i, _mm512_mul_ps(_mm512_loadu_ps(row + i), inv));
    if (i < n) {
        const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
        _mm512_mask_storeu_ps(row + i, m, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, row + i), inv));
    }
    return mx + std::log(sum);
}

__attribute__((target("avx2,fma"))) inline __m256 round256(__m256 x) {
    return _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// y * 2^k through the exponent bits (k + 127 stays a normal exponent after the clamp).
__attribute__((target("avx2,fma"))) inline __m256 scale2_256(__m256 y, __m256 k) {
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 exp256(__m256 x) {
    OMB_EXP_LANES(OMB_PS256, round256, scale2_256, x);
    return x;
}

#undef OMB_EXP_LANES
#undef OMB_PS512
#undef OMB_PS256

__attribute__((target("avx2,fma"))) float softmax_avx2(float* row, int n) {
    float mx = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) mx = std::max(mx, row[i]);
    const __m256 vm = _mm256_set1_ps(mx);
    __m256 vsum = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(row + i), vm));
        _mm256_storeu_ps(row + i, e);
        vsum = _mm256_add_ps(vsum, e);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, vsum);
    float sum = 0.0f;
    for (float l : lanes) sum += l;
    for (; i < n; ++i) {
        row[i] = std::exp(row[i] - mx);
        sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (int j = 0; j < n; ++j) row[j] *= inv;
    return mx + std::log(sum);
}

float softmax_scalar(float* row, int n) {
    float mx = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) mx = std::max(mx, row[i]);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        row[i] = std::exp(row[i] - mx);
        sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (int i = 0; i < n; ++i) row[i] *= inv;
    return mx + std::log(sum);
}

using SoftmaxFn = float (*)(float*, int);

SoftmaxFn pick() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return softmax_avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return softmax_avx2;
    return softmax_scalar;
}

}  // namespace

void softmax_inplace_scalar(float* row, int n) {
    if (n > 0) softmax_scalar(row, n);
}

float softmax_inplace_lse(float* row, int n) {
    static const SoftmaxFn fn = pick();
    return n > 0 ? fn(row, n) : -std::numeric_limits<float>::infinity();
}

void softmax_inplace(float* row, int n) { softmax_inplace_lse(row, n); }

}  // namespace whisper
