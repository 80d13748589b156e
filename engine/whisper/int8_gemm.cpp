#include "int8_gemm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <immintrin.h>

// GCC 12 warns inside its own AVX-512 reduction helpers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace whisper {

namespace {

int round_up(int v, int m) { return (v + m - 1) / m * m; }

void tile_scalar(const Int8Activations& a, const Int8Matrix& w, int i0, int j0, std::int32_t* acc) {
    const int K = w.cols_padded;
    for (int i = 0; i < 4; ++i) {
        const auto* x = reinterpret_cast<const std::int8_t*>(a.data.data()) + static_cast<std::size_t>(i0 + i) * K;
        for (int j = 0; j < 4; ++j) {
            const std::int8_t* r = w.q.data() + static_cast<std::size_t>(j0 + j) * K;
            std::int32_t s = 0;
            for (int k = 0; k < K; ++k) s += static_cast<std::int32_t>(x[k]) * r[k];
            acc[i * 4 + j] = s;
        }
    }
}

// int8 x int8 with AVX2: |a| as unsigned times sign-adjusted w never saturates
// the 16-bit pair sums (at most 2 * 127 * 127). Accumulators are named so that
// they stay in registers.
__attribute__((target("avx2"))) inline int hsum256(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_hadd_epi32(s, s);
    s = _mm_hadd_epi32(s, s);
    return _mm_cvtsi128_si32(s);
}

__attribute__((target("avx2"))) void tile_avx2(const Int8Activations& a, const Int8Matrix& w, int i0, int j0,
                                               std::int32_t* acc) {
    const int K = w.cols_padded;
    const auto* x0 = a.data.data() + static_cast<std::size_t>(i0) * K;
    const __m256i ones = _mm256_set1_epi16(1);
    for (int jp = 0; jp < 4; jp += 2) {
        __m256i c00 = _mm256_setzero_si256(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00, c30 = c00,
                c31 = c00;
        const std::int8_t* w0 = w.q.data() + static_cast<std::size_t>(j0 + jp) * K;
        const std::int8_t* w1 = w0 + K;
#define OMB_AVX2_ROW(r, cA, cB)                                                                                  \
    {                                                                                                           \
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x0 + static_cast<std::size_t>(r) * K + k)); \
        const __m256i ax = _mm256_sign_epi8(x, x);                                                             \
        cA = _mm256_add_epi32(cA, _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(b0, x)), ones)); \
        cB = _mm256_add_epi32(cB, _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(b1, x)), ones)); \
    }
        for (int k = 0; k < K; k += 32) {
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w0 + k));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + k));
            OMB_AVX2_ROW(0, c00, c01)
            OMB_AVX2_ROW(1, c10, c11)
            OMB_AVX2_ROW(2, c20, c21)
            OMB_AVX2_ROW(3, c30, c31)
        }
#undef OMB_AVX2_ROW
        acc[0 + jp] = hsum256(c00);
        acc[1 + jp] = hsum256(c01);
        acc[4 + jp] = hsum256(c10);
        acc[5 + jp] = hsum256(c11);
        acc[8 + jp] = hsum256(c20);
        acc[9 + jp] = hsum256(c21);
        acc[12 + jp] = hsum256(c30);
        acc[13 + jp] = hsum256(c31);
    }
}

// u8 (activation + 128) x s8 with VNNI; the shift is removed with the
// per-row compensation 128 * sum(w).
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void tile_vnni(const Int8Activations& a, const Int8Matrix& w,
                                                                      int i0, int j0, std::int32_t* acc) {
    const int K = w.cols_padded;
    const std::uint8_t* x0 = a.data.data() + static_cast<std::size_t>(i0) * K;
    const std::uint8_t* x1 = x0 + K;
    const std::uint8_t* x2 = x1 + K;
    const std::uint8_t* x3 = x2 + K;
    const std::int8_t* w0 = w.q.data() + static_cast<std::size_t>(j0) * K;
    const std::int8_t* w1 = w0 + K;
    const std::int8_t* w2 = w1 + K;
    const std::int8_t* w3 = w2 + K;
    __m512i c00 = _mm512_setzero_si512(), c01 = c00, c02 = c00, c03 = c00, c10 = c00, c11 = c00, c12 = c00,
            c13 = c00, c20 = c00, c21 = c00, c22 = c00, c23 = c00, c30 = c00, c31 = c00, c32 = c00, c33 = c00;
    for (int k = 0; k < K; k += 64) {
        const __m512i b0 = _mm512_loadu_si512(w0 + k), b1 = _mm512_loadu_si512(w1 + k);
        const __m512i b2 = _mm512_loadu_si512(w2 + k), b3 = _mm512_loadu_si512(w3 + k);
        __m512i x = _mm512_loadu_si512(x0 + k);
        c00 = _mm512_dpbusd_epi32(c00, x, b0);
        c01 = _mm512_dpbusd_epi32(c01, x, b1);
        c02 = _mm512_dpbusd_epi32(c02, x, b2);
        c03 = _mm512_dpbusd_epi32(c03, x, b3);
        x = _mm512_loadu_si512(x1 + k);
        c10 = _mm512_dpbusd_epi32(c10, x, b0);
        c11 = _mm512_dpbusd_epi32(c11, x, b1);
        c12 = _mm512_dpbusd_epi32(c12, x, b2);
        c13 = _mm512_dpbusd_epi32(c13, x, b3);
        x = _mm512_loadu_si512(x2 + k);
        c20 = _mm512_dpbusd_epi32(c20, x, b0);
        c21 = _mm512_dpbusd_epi32(c21, x, b1);
        c22 = _mm512_dpbusd_epi32(c22, x, b2);
        c23 = _mm512_dpbusd_epi32(c23, x, b3);
        x = _mm512_loadu_si512(x3 + k);
        c30 = _mm512_dpbusd_epi32(c30, x, b0);
        c31 = _mm512_dpbusd_epi32(c31, x, b1);
        c32 = _mm512_dpbusd_epi32(c32, x, b2);
        c33 = _mm512_dpbusd_epi32(c33, x, b3);
    }
    const std::int32_t* comp = w.comp.data() + j0;
    acc[0] = _mm512_reduce_add_epi32(c00) - comp[0];
    acc[1] = _mm512_reduce_add_epi32(c01) - comp[1];
    acc[2] = _mm512_reduce_add_epi32(c02) - comp[2];
    acc[3] = _mm512_reduce_add_epi32(c03) - comp[3];
    acc[4] = _mm512_reduce_add_epi32(c10) - comp[0];
    acc[5] = _mm512_reduce_add_epi32(c11) - comp[1];
    acc[6] = _mm512_reduce_add_epi32(c12) - comp[2];
    acc[7] = _mm512_reduce_add_epi32(c13) - comp[3];
    acc[8] = _mm512_reduce_add_epi32(c20) - comp[0];
    acc[9] = _mm512_reduce_add_epi32(c21) - comp[1];
    acc[10] = _mm512_reduce_add_epi32(c22) - comp[2];
    acc[11] = _mm512_reduce_add_epi32(c23) - comp[3];
    acc[12] = _mm512_reduce_add_epi32(c30) - comp[0];
    acc[13] = _mm512_reduce_add_epi32(c31) - comp[1];
    acc[14] = _mm512_reduce_add_epi32(c32) - comp[2];
    acc[15] = _mm512_reduce_add_epi32(c33) - comp[3];
}

}  // namespace

const char* int8_kernel_name(Int8Kernel k) {
    switch (k) {
    case Int8Kernel::Scalar: return "scalar";
    case Int8Kernel::Avx2: return "avx2";
    case Int8Kernel::Avx512Vnni: return "avx512-vnni";
    }
    return "?";
}

bool int8_kernel_supported(Int8Kernel k) {
    __builtin_cpu_init();
    switch (k) {
    case Int8Kernel::Scalar: return true;
    case Int8Kernel::Avx2: return __builtin_cpu_supports("avx2");
    case Int8Kernel::Avx512Vnni:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vnni");
    }
    return false;
}

Int8Kernel best_int8_kernel() {
    if (int8_kernel_supported(Int8Kernel::Avx512Vnni)) return Int8Kernel::Avx512Vnni;
    if (int8_kernel_supported(Int8Kernel::Avx2)) return Int8Kernel::Avx2;
    return Int8Kernel::Scalar;
}

Int8Matrix quantize_rows(const float* w, int rows, int cols) {
    Int8Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.rows_padded = round_up(std::max(rows, 1), kInt8RowBlock);
    m.cols_padded = round_up(std::max(cols, 1), kInt8KAlign);
    m.q.assign(static_cast<std::size_t>(m.rows_padded) * m.cols_padded, 0);
    m.scale.assign(m.rows_padded, 1.0f);
    m.comp.assign(m.rows_padded, 0);
    for (int r = 0; r < rows; ++r) {
        const float* row = w + static_cast<std::size_t>(r) * cols;
        float amax = 0.0f;
        for (int c = 0; c < cols; ++c) {
            // A NaN or infinite weight has no int8 value; such a file is damaged.
            if (!std::isfinite(row[c])) throw std::runtime_error("model weights contain a value that is not a finite number");
            amax = std::max(amax, std::fabs(row[c]));
        }
        // A row too small for a finite scale (subnormal weights) quantises to zeros, like an all-zero row.
        const float sc = amax > 0.0f && std::isfinite(127.0f / amax) ? 127.0f / amax : 1.0f;
        m.scale[r] = sc;
        std::int8_t* q = m.q.data() + static_cast<std::size_t>(r) * m.cols_padded;
        std::int32_t sum = 0;
        for (int c = 0; c < cols; ++c) {
            const float v = std::nearbyint(row[c] * sc);
            q[c] = static_cast<std::int8_t>(std::clamp(v, -127.0f, 127.0f));
            sum += q[c];
        }
        m.comp[r] = 128 * sum;
    }
    m.inv_scale.resize(m.rows_padded);
    for (int r = 0; r < m.rows_padded; ++r) m.inv_scale[r] = 1.0f / m.scale[r];
    return m;
}

void prepare_activations(Int8Activations& out, int rows, int cols_padded) {
    out.rows = rows;
    out.rows_padded = round_up(std::max(rows, 1), kInt8RowBlock);
    out.cols_padded = cols_padded;
    out.data.resize(static_cast<std::size_t>(out.rows_padded) * cols_padded);
    out.scale.resize(out.rows_padded);
}

namespace {

// One row with AVX-512: max |x|, then round-to-nearest-even and saturate to int8.
__attribute__((target("avx512f,avx512bw"))) float quantize_row_avx512(const float* row, int cols, std::uint8_t* q,
                                                                      bool shifted) {
    __m512 vmax = _mm512_setzero_ps();
    int c = 0;
    for (; c + 16 <= cols; c += 16) vmax = _mm512_max_ps(vmax, _mm512_abs_ps(_mm512_loadu_ps(row + c)));
    float amax = _mm512_reduce_max_ps(vmax);
    for (; c < cols; ++c) amax = std::max(amax, std::fabs(row[c]));
    const float sc = amax > 0.0f && std::isfinite(127.0f / amax) ? 127.0f / amax : 1.0f;
    const __m512 vs = _mm512_set1_ps(sc);
    const __m128i shift = _mm_set1_epi8(static_cast<char>(shifted ? 0x80 : 0));
    c = 0;
    for (; c + 16 <= cols; c += 16) {
        const __m512i i32 = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(row + c), vs));
        const __m128i i8 = _mm512_cvtsepi32_epi8(_mm512_max_epi32(i32, _mm512_set1_epi32(-127)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + c), _mm_xor_si128(i8, shift));
    }
    for (; c < cols; ++c) {
        const int v = std::clamp(static_cast<int>(std::nearbyint(row[c] * sc)), -127, 127);
        q[c] = shifted ? static_cast<std::uint8_t>(v + 128) : static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
    }
    return sc;
}

float quantize_row_scalar(const float* row, int cols, std::uint8_t* q, bool shifted) {
    float amax = 0.0f;
    for (int c = 0; c < cols; ++c) amax = std::max(amax, std::fabs(row[c]));
    const float sc = amax > 0.0f && std::isfinite(127.0f / amax) ? 127.0f / amax : 1.0f;
    for (int c = 0; c < cols; ++c) {
        const int v = std::clamp(static_cast<int>(std::nearbyint(row[c] * sc)), -127, 127);
        q[c] = shifted ? static_cast<std::uint8_t>(v + 128) : static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
    }
    return sc;
}

}  // namespace

void quantize_activations(Int8Kernel k, const float* x, int rows, int cols, int cols_padded,
                          Int8Activations& out, int row_begin, int row_end) {
    const bool shifted = k == Int8Kernel::Avx512Vnni;
    const std::uint8_t zero = shifted ? 128 : 0;
    for (int r = row_begin; r < row_end; ++r) {
        std::uint8_t* q = out.data.data() + static_cast<std::size_t>(r) * cols_padded;
        if (r >= rows) {  // padding rows of the last tile
            std::memset(q, zero, cols_padded);
            out.scale[r] = 1.0f;
            continue;
        }
        const float* row = x + static_cast<std::size_t>(r) * cols;
        // The VNNI kernel implies AVX-512 BW; the others take the portable loop.
        out.scale[r] = shifted ? quantize_row_avx512(row, cols, q, true) : quantize_row_scalar(row, cols, q, false);
        std::memset(q + cols, zero, cols_padded - cols);
    }
}

void int8_tile(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int i0, int j0, std::int32_t* acc) {
    switch (k) {
    case Int8Kernel::Avx512Vnni: tile_vnni(a, w, i0, j0, acc); return;
    case Int8Kernel::Avx2: tile_avx2(a, w, i0, j0, acc); return;
    case Int8Kernel::Scalar: break;
    }
    // Scalar reads int8 activations; a shifted buffer is only made for VNNI.
    tile_scalar(a, w, i0, j0, acc);
}

}  // namespace whisper
