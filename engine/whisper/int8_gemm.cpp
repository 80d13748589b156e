#include "int8_gemm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

// GCC 12 warns inside its own AVX-512 reduction helpers.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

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
// the 16-bit pair sums (at most 2 * 127 * 127).
__attribute__((target("avx2"))) void tile_avx2(const Int8Activations& a, const Int8Matrix& w, int i0, int j0,
                                               std::int32_t* acc) {
    const int K = w.cols_padded;
    const auto* abase = a.data.data();
    const __m256i ones = _mm256_set1_epi16(1);
    for (int jp = 0; jp < 4; jp += 2) {
        __m256i s[4][2];
        for (auto& r : s) r[0] = r[1] = _mm256_setzero_si256();
        const std::int8_t* w0 = w.q.data() + static_cast<std::size_t>(j0 + jp) * K;
        const std::int8_t* w1 = w0 + K;
        for (int k = 0; k < K; k += 32) {
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w0 + k));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + k));
            for (int i = 0; i < 4; ++i) {
                const __m256i x = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(abase + static_cast<std::size_t>(i0 + i) * K + k));
                const __m256i ax = _mm256_sign_epi8(x, x);
                s[i][0] = _mm256_add_epi32(s[i][0],
                                           _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(b0, x)), ones));
                s[i][1] = _mm256_add_epi32(s[i][1],
                                           _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(b1, x)), ones));
            }
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 2; ++j) {
                __m128i v = _mm_add_epi32(_mm256_castsi256_si128(s[i][j]), _mm256_extracti128_si256(s[i][j], 1));
                v = _mm_hadd_epi32(v, v);
                v = _mm_hadd_epi32(v, v);
                acc[i * 4 + jp + j] = _mm_cvtsi128_si32(v);
            }
    }
}

// u8 (activation + 128) x s8 with VNNI; the shift is removed with the
// per-row compensation 128 * sum(w).
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void tile_vnni(const Int8Activations& a, const Int8Matrix& w,
                                                                      int i0, int j0, std::int32_t* acc) {
    const int K = w.cols_padded;
    __m512i s[4][4];
    for (auto& r : s)
        for (auto& v : r) v = _mm512_setzero_si512();
    const std::uint8_t* x0 = a.data.data() + static_cast<std::size_t>(i0) * K;
    const std::int8_t* wb = w.q.data() + static_cast<std::size_t>(j0) * K;
    for (int k = 0; k < K; k += 64) {
        __m512i b[4];
        for (int j = 0; j < 4; ++j) b[j] = _mm512_loadu_si512(wb + static_cast<std::size_t>(j) * K + k);
        for (int i = 0; i < 4; ++i) {
            const __m512i x = _mm512_loadu_si512(x0 + static_cast<std::size_t>(i) * K + k);
            for (int j = 0; j < 4; ++j) s[i][j] = _mm512_dpbusd_epi32(s[i][j], x, b[j]);
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) acc[i * 4 + j] = _mm512_reduce_add_epi32(s[i][j]) - w.comp[j0 + j];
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
        for (int c = 0; c < cols; ++c) amax = std::max(amax, std::fabs(row[c]));
        const float sc = amax > 0.0f ? 127.0f / amax : 1.0f;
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
    return m;
}

void prepare_activations(Int8Activations& out, int rows, int cols_padded) {
    out.rows = rows;
    out.rows_padded = round_up(std::max(rows, 1), kInt8RowBlock);
    out.cols_padded = cols_padded;
    out.data.resize(static_cast<std::size_t>(out.rows_padded) * cols_padded);
    out.scale.resize(out.rows_padded);
}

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
        float amax = 0.0f;
        for (int c = 0; c < cols; ++c) amax = std::max(amax, std::fabs(row[c]));
        const float sc = amax > 0.0f ? 127.0f / amax : 1.0f;
        out.scale[r] = sc;
        for (int c = 0; c < cols; ++c) {
            const int v = static_cast<int>(std::nearbyint(row[c] * sc));
            const auto s = static_cast<std::int8_t>(std::clamp(v, -127, 127));
            q[c] = shifted ? static_cast<std::uint8_t>(s + 128) : static_cast<std::uint8_t>(s);
        }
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
