#include "f32_gemm.h"
#include "simd.h"

#include <algorithm>

namespace whisper {

namespace {

// Sums of four vectors' lanes, [a0, a1, a2, a3], each by the same tree
// whatever its place: a column's result does not depend on its neighbours.
__attribute__((target("avx512f"))) inline __m128 sum4(__m512 a0, __m512 a1, __m512 a2, __m512 a3) {
    const __m512 s01 = _mm512_add_ps(_mm512_unpacklo_ps(a0, a1), _mm512_unpackhi_ps(a0, a1));
    const __m512 s23 = _mm512_add_ps(_mm512_unpacklo_ps(a2, a3), _mm512_unpackhi_ps(a2, a3));
    const __m512d lo = _mm512_unpacklo_pd(_mm512_castps_pd(s01), _mm512_castps_pd(s23));
    const __m512d hi = _mm512_unpackhi_pd(_mm512_castps_pd(s01), _mm512_castps_pd(s23));
    const __m512 s = _mm512_add_ps(_mm512_castpd_ps(lo), _mm512_castpd_ps(hi));
    // 128-bit lanes: (L0 + L2) + (L1 + L3).
    const __m256 upper = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(s), 1));
    const __m256 h = _mm256_add_ps(_mm512_castps512_ps256(s), upper);
    return _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
}

// R rows against J weight rows (output columns): R x J dot products over k,
// 16 lanes each, the weights read once for all R rows.
template <int R, int J>
__attribute__((target("avx512f"))) void rows_block(int k, const float* x, int ldx, const float* w, int ldw, float* y,
                                                   int ldy, bool accumulate) {
    __m512 acc[R][4];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) acc[r][j] = _mm512_setzero_ps();
    int c = 0;
    for (; c + 16 <= k; c += 16) {
        __m512 wv[J];
#pragma GCC unroll 4
        for (int j = 0; j < J; ++j) wv[j] = _mm512_loadu_ps(w + static_cast<std::size_t>(j) * ldw + c);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512 xv = _mm512_loadu_ps(x + static_cast<std::size_t>(r) * ldx + c);
#pragma GCC unroll 4
            for (int j = 0; j < J; ++j) acc[r][j] = _mm512_fmadd_ps(xv, wv[j], acc[r][j]);
        }
    }
    if (c < k) {
        const __mmask16 m = static_cast<__mmask16>((1u << (k - c)) - 1);
        __m512 wv[J];
#pragma GCC unroll 4
        for (int j = 0; j < J; ++j) wv[j] = _mm512_maskz_loadu_ps(m, w + static_cast<std::size_t>(j) * ldw + c);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512 xv = _mm512_maskz_loadu_ps(m, x + static_cast<std::size_t>(r) * ldx + c);
#pragma GCC unroll 4
            for (int j = 0; j < J; ++j) acc[r][j] = _mm512_fmadd_ps(xv, wv[j], acc[r][j]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        alignas(16) float s[4];
        _mm_store_ps(s, sum4(acc[r][0], acc[r][1], acc[r][2], acc[r][3]));
        float* yr = y + static_cast<std::size_t>(r) * ldy;
        for (int j = 0; j < J; ++j) yr[j] = accumulate ? yr[j] + s[j] : s[j];
    }
}

using Block = void (*)(int, const float*, int, const float*, int, float*, int, bool);

template <int R>
constexpr Block block_for(int j) {
    return j == 4 ? rows_block<R, 4> : j == 3 ? rows_block<R, 3> : j == 2 ? rows_block<R, 2> : rows_block<R, 1>;
}

constexpr int kKPart = 1024;
constexpr int kRowGroup = 6;  // 6 x 4 sums, 4 weight vectors and one row vector fit the 32 registers

Block block(int r, int j) {
    switch (r) {
    case 6: return block_for<6>(j);
    case 5: return block_for<5>(j);
    case 4: return block_for<4>(j);
    case 3: return block_for<3>(j);
    case 2: return block_for<2>(j);
    default: return block_for<1>(j);
    }
}

}  // namespace

bool f32_kernel_supported() { return cpu_has_avx512f(); }

void f32_product_nt(int m, int n, int k, const float* x, int ldx, const float* w, int ldw, float* y, int ldy,
                 bool accumulate) {
    // Long rows are taken in parts of kKPart values (the parts' sums added in
    // order), so that the rows' part stays in the core's second-level cache
    // and a column group's part in its first. Column groups outside, rows
    // inside: a group's weights are read from memory once.
    for (int c0 = 0; c0 < k; c0 += kKPart) {
        const int kc = std::min(kKPart, k - c0);
        const bool add = accumulate || c0 > 0;
        for (int j0 = 0; j0 < n; j0 += 4) {
            const int J = std::min(4, n - j0);
            const float* wj = w + static_cast<std::size_t>(j0) * ldw + c0;
            for (int i0 = 0; i0 < m; i0 += kRowGroup) {
                const int R = std::min(kRowGroup, m - i0);
                block(R, J)(kc, x + static_cast<std::size_t>(i0) * ldx + c0, ldx, wj, ldw,
                            y + static_cast<std::size_t>(i0) * ldy + j0, ldy, add);
            }
        }
    }
}

}  // namespace whisper
