#include "int8_gemm.h"
#include "simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace whisper {

namespace {

constexpr int kBlockBytes = kInt8ColBlock * kInt8KGroup;  // one group of 4 columns of a 16-row block

int round_up(int v, int m) { return (v + m - 1) / m * m; }

std::int32_t load_group(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Everything a micro-kernel needs: activation rows m .. m + MR - 1 against the
// blocks b .. b + NB - 1, sums either stored (ints) or scaled into `out`.
struct Tile {
    const Int8Activations* a;
    const Int8Matrix* w;
    int m, b;
    std::int32_t* sums;  // when out is null: sums for (m, b), row stride ldo
    int ldo;
    const Int8Output* out;
};

// The scaling every kernel shares, one value at a time. Each kernel's vector
// form does the same operations in the same order, so all give the same bits.
inline float scaled(std::int32_t s, float inv_sa, float inv_sw) { return static_cast<float>(s) * inv_sa * inv_sw; }

void emit_scalar(const Tile& t, int i, int blk, const std::int32_t* acc) {
    if (!t.out) {
        std::int32_t* dst = t.sums + static_cast<std::size_t>(i) * t.ldo + (blk - t.b) * kInt8ColBlock;
        std::memcpy(dst, acc, sizeof(std::int32_t) * kInt8ColBlock);
        return;
    }
    const Int8Output& o = *t.out;
    const int row = t.m + i, col0 = blk * kInt8ColBlock;
    const float inv_sa = 1.0f / t.a->scale[row];
    float* y = o.y + static_cast<std::size_t>(row - o.row0) * o.ldy;
    for (int c = 0; c < kInt8ColBlock && col0 + c < o.n; ++c) {
        const int j = col0 + c;
        float v = scaled(acc[c], inv_sa, t.w->inv_scale[j]);
        if (o.bias) v += o.bias[j];
        y[j] = o.accumulate ? y[j] + v : v;
    }
    if (o.finish && col0 < o.n) o.finish(y + col0, std::min(kInt8ColBlock, o.n - col0));
}

void tile_scalar(const Tile& t, int mr, int nb) {
    const int K = t.w->cols_padded;
    for (int j = 0; j < nb; ++j) {
        const std::int8_t* panel = t.w->q.data() + static_cast<std::size_t>(t.b + j) * K * kInt8ColBlock;
        for (int i = 0; i < mr; ++i) {
            const auto* x = reinterpret_cast<const std::int8_t*>(t.a->data.data()) + static_cast<std::size_t>(t.m + i) * K;
            std::int32_t acc[kInt8ColBlock] = {};
            for (int g = 0; g < K / kInt8KGroup; ++g) {
                const std::int8_t* wg = panel + static_cast<std::size_t>(g) * kBlockBytes;
                const std::int8_t* xg = x + g * kInt8KGroup;
                for (int c = 0; c < kInt8ColBlock; ++c)
                    for (int e = 0; e < kInt8KGroup; ++e)
                        acc[c] += static_cast<std::int32_t>(xg[e]) * wg[c * kInt8KGroup + e];
            }
            emit_scalar(t, i, t.b + j, acc);
        }
    }
}

// int8 x int8 with AVX2: |a| as unsigned times sign-adjusted w never saturates
// the 16-bit pair sums (at most 2 * 127 * 127). One block at a time (two
// registers of 8 columns), MR rows sharing each weight load.
template <int MR>
__attribute__((target("avx2"))) void tile_avx2(const Tile& t) {
    const int K = t.w->cols_padded;
    const std::int8_t* panel = t.w->q.data() + static_cast<std::size_t>(t.b) * K * kInt8ColBlock;
    const std::uint8_t* x[MR];
    for (int i = 0; i < MR; ++i) x[i] = t.a->data.data() + static_cast<std::size_t>(t.m + i) * K;
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc[MR][2];
    for (int i = 0; i < MR; ++i) acc[i][0] = acc[i][1] = _mm256_setzero_si256();
    for (int g = 0; g < K / kInt8KGroup; ++g) {
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + g * kBlockBytes));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + g * kBlockBytes + 32));
        for (int i = 0; i < MR; ++i) {
            const __m256i av = _mm256_set1_epi32(load_group(x[i] + g * kInt8KGroup));
            const __m256i ax = _mm256_sign_epi8(av, av);
            acc[i][0] = _mm256_add_epi32(acc[i][0], _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(w0, av)), ones));
            acc[i][1] = _mm256_add_epi32(acc[i][1], _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(w1, av)), ones));
        }
    }
    const int col0 = t.b * kInt8ColBlock;
    for (int i = 0; i < MR; ++i) {
        if (!t.out) {
            std::int32_t* dst = t.sums + static_cast<std::size_t>(i) * t.ldo;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), acc[i][0]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8), acc[i][1]);
            continue;
        }
        const Int8Output& o = *t.out;
        const int row = t.m + i;
        if (o.n - col0 < kInt8ColBlock) {  // the last, partial block
            alignas(32) std::int32_t s[kInt8ColBlock];
            _mm256_store_si256(reinterpret_cast<__m256i*>(s), acc[i][0]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(s + 8), acc[i][1]);
            emit_scalar(t, i, t.b, s);
            continue;
        }
        const __m256 vsa = _mm256_set1_ps(1.0f / t.a->scale[row]);
        float* y = o.y + static_cast<std::size_t>(row - o.row0) * o.ldy + col0;
        for (int h = 0; h < 2; ++h) {
            __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(acc[i][h]), vsa),
                                     _mm256_loadu_ps(t.w->inv_scale.data() + col0 + 8 * h));
            if (o.bias) v = _mm256_add_ps(v, _mm256_loadu_ps(o.bias + col0 + 8 * h));
            if (o.accumulate) v = _mm256_add_ps(_mm256_loadu_ps(y + 8 * h), v);
            _mm256_storeu_ps(y + 8 * h, v);
        }
        if (o.finish) o.finish(y, kInt8ColBlock);
    }
}

void run_avx2(Tile t, int m1, int b1) {
    const int m0 = t.m, b0 = t.b;
    std::int32_t* sums0 = t.sums;
    for (int b = b0; b < b1; ++b) {
        t.b = b;
        for (int m = m0; m < m1; m += 4) {
            t.m = m;
            if (!t.out) t.sums = sums0 + static_cast<std::size_t>(m - m0) * t.ldo + (b - b0) * kInt8ColBlock;
            switch (std::min(4, m1 - m)) {
            case 4: tile_avx2<4>(t); break;
            case 3: tile_avx2<3>(t); break;
            case 2: tile_avx2<2>(t); break;
            default: tile_avx2<1>(t); break;
            }
        }
    }
}

// u8 (activation + 128) x s8 with VNNI, the shift removed with the per-row
// compensation 128 * sum(w). MR rows x NB blocks of accumulators stay in
// registers (at most 6 x 4 = 24 of the 32); activations are broadcast 4 bytes
// at a time, so the sums need no horizontal reduction.
template <int MR, int NB>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void tile_vnni(const Tile& t) {
    const int K = t.w->cols_padded;
    const std::size_t stride = static_cast<std::size_t>(K) * kInt8ColBlock;
    const std::int8_t* panel = t.w->q.data() + static_cast<std::size_t>(t.b) * stride;
    const std::uint8_t* x[MR];
    for (int i = 0; i < MR; ++i) x[i] = t.a->data.data() + static_cast<std::size_t>(t.m + i) * K;
    __m512i acc[MR][NB];
#pragma GCC unroll 8
    for (int i = 0; i < MR; ++i)
#pragma GCC unroll 4
        for (int j = 0; j < NB; ++j) acc[i][j] = _mm512_setzero_si512();
    const int groups = K / kInt8KGroup;
    for (int g = 0; g < groups; ++g) {
        __m512i wv[NB];
#pragma GCC unroll 4
        for (int j = 0; j < NB; ++j) wv[j] = _mm512_loadu_si512(panel + j * stride + static_cast<std::size_t>(g) * kBlockBytes);
#pragma GCC unroll 8
        for (int i = 0; i < MR; ++i) {
            const __m512i av = _mm512_set1_epi32(load_group(x[i] + g * kInt8KGroup));
#pragma GCC unroll 4
            for (int j = 0; j < NB; ++j) acc[i][j] = _mm512_dpbusd_epi32(acc[i][j], av, wv[j]);
        }
    }
    constexpr int rnd = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;  // never fused into an FMA
    __m512 inv_sa[MR];
    if (t.out)
#pragma GCC unroll 8
        for (int i = 0; i < MR; ++i) inv_sa[i] = _mm512_set1_ps(1.0f / t.a->scale[t.m + i]);
#pragma GCC unroll 4
    for (int j = 0; j < NB; ++j) {
        const int col0 = (t.b + j) * kInt8ColBlock;
        const __m512i comp = _mm512_loadu_si512(t.w->comp.data() + col0);
        __mmask16 mask = 0xFFFF;
        __m512 inv_sw = _mm512_setzero_ps(), bias = _mm512_setzero_ps();
        if (t.out) {
            const int valid = t.out->n - col0;
            if (valid <= 0) break;
            if (valid < kInt8ColBlock) mask = static_cast<__mmask16>((1u << valid) - 1);
            inv_sw = _mm512_loadu_ps(t.w->inv_scale.data() + col0);
            if (t.out->bias) bias = _mm512_maskz_loadu_ps(mask, t.out->bias + col0);
        }
#pragma GCC unroll 8
        for (int i = 0; i < MR; ++i) {
            const __m512i s = _mm512_sub_epi32(acc[i][j], comp);
            if (!t.out) {
                _mm512_storeu_si512(t.sums + static_cast<std::size_t>(i) * t.ldo + j * kInt8ColBlock, s);
                continue;
            }
            const Int8Output& o = *t.out;
            const int row = t.m + i;
            float* y = o.y + static_cast<std::size_t>(row - o.row0) * o.ldy + col0;
            __m512 v = _mm512_mul_round_ps(_mm512_mul_round_ps(_mm512_cvtepi32_ps(s), inv_sa[i], rnd), inv_sw, rnd);
            if (o.bias) v = _mm512_add_round_ps(v, bias, rnd);
            // Masked stores are slow on some cores: only the last, partial block takes them.
            if (mask == 0xFFFF) {
                if (o.accumulate) v = _mm512_add_round_ps(_mm512_loadu_ps(y), v, rnd);
                _mm512_storeu_ps(y, v);
            } else {
                if (o.accumulate) v = _mm512_add_round_ps(_mm512_maskz_loadu_ps(mask, y), v, rnd);
                _mm512_mask_storeu_ps(y, mask, v);
            }
        }
    }
    if (t.out && t.out->finish) {
        // The tile's columns of each row at once: up to 64 values.
        const Int8Output& o = *t.out;
        const int col0 = t.b * kInt8ColBlock, cols = std::min(NB * kInt8ColBlock, o.n - col0);
        if (cols > 0)
            for (int i = 0; i < MR; ++i) o.finish(o.y + static_cast<std::size_t>(t.m + i - o.row0) * o.ldy + col0, cols);
    }
}

using TileFn = void (*)(const Tile&);

template <int MR>
constexpr TileFn vnni_for(int nb) {
    return nb == 4 ? tile_vnni<MR, 4> : nb == 3 ? tile_vnni<MR, 3> : nb == 2 ? tile_vnni<MR, 2> : tile_vnni<MR, 1>;
}

TileFn vnni_tile(int mr, int nb) {
    switch (mr) {
    case 6: return vnni_for<6>(nb);
    case 5: return vnni_for<5>(nb);
    case 4: return vnni_for<4>(nb);
    case 3: return vnni_for<3>(nb);
    case 2: return vnni_for<2>(nb);
    default: return vnni_for<1>(nb);
    }
}

// Blocks of 4 (a 64-column panel, up to 192 KB at K = 3072, stays in L2 while
// every row tile of the range passes over it).
void run_vnni(Tile t, int m1, int b1) {
    const int m0 = t.m, b0 = t.b;
    std::int32_t* sums0 = t.sums;
    for (int b = b0; b < b1; b += 4) {
        const int nb = std::min(4, b1 - b);
        t.b = b;
        for (int m = m0; m < m1; m += 6) {
            const int mr = std::min(6, m1 - m);
            t.m = m;
            if (!t.out) t.sums = sums0 + static_cast<std::size_t>(m - m0) * t.ldo + (b - b0) * kInt8ColBlock;
            vnni_tile(mr, nb)(t);
        }
    }
}

void run(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int m0, int m1, int b0, int b1,
         std::int32_t* sums, int ldo, const Int8Output* out) {
    if (m0 >= m1 || b0 >= b1) return;
    if (m0 < 0 || m1 > a.rows || b0 < 0 || b1 * kInt8ColBlock > w.rows_padded || a.cols_padded != w.cols_padded)
        throw std::logic_error("int8 product outside its operands");
    Tile t{&a, &w, m0, b0, sums, ldo, out};
    switch (k) {
    case Int8Kernel::Avx512Vnni: run_vnni(t, m1, b1); return;
    case Int8Kernel::Avx2: run_avx2(t, m1, b1); return;
    case Int8Kernel::Scalar: break;
    }
    // Scalar reads int8 activations; a shifted buffer is only made for VNNI.
    for (int b = b0; b < b1; ++b) {
        t.b = b;
        if (sums) t.sums = sums + (b - b0) * kInt8ColBlock;
        tile_scalar(t, m1 - m0, 1);
    }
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
    m.rows_padded = round_up(std::max(rows, 1), kInt8ColBlock);
    m.cols_padded = round_up(std::max(cols, 1), kInt8KGroup);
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
        std::int8_t* block = m.q.data() + m.index(r, 0);
        std::int32_t sum = 0;
        for (int c = 0; c < cols; ++c) {
            const float v = std::nearbyint(row[c] * sc);
            const auto qv = static_cast<std::int8_t>(std::clamp(v, -127.0f, 127.0f));
            block[static_cast<std::size_t>(c / kInt8KGroup) * kBlockBytes + c % kInt8KGroup] = qv;
            sum += qv;
        }
        m.comp[r] = 128 * sum;
    }
    m.inv_scale.resize(m.rows_padded);
    for (int r = 0; r < m.rows_padded; ++r) m.inv_scale[r] = 1.0f / m.scale[r];
    return m;
}

void prepare_activations(Int8Activations& out, int rows, int cols_padded) {
    out.rows = rows;
    out.cols_padded = cols_padded;
    out.data.resize(static_cast<std::size_t>(std::max(rows, 0)) * cols_padded);
    out.scale.resize(std::max(rows, 0));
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

void quantize_activation_row(Int8Kernel k, const float* x, int cols, Int8Activations& out, int r) {
    const bool shifted = k == Int8Kernel::Avx512Vnni;
    std::uint8_t* q = out.data.data() + static_cast<std::size_t>(r) * out.cols_padded;
    // The VNNI kernel implies AVX-512 BW; the others take the portable loop.
    out.scale[r] = shifted ? quantize_row_avx512(x, cols, q, true) : quantize_row_scalar(x, cols, q, false);
    std::memset(q + cols, shifted ? 128 : 0, out.cols_padded - cols);
}

void quantize_activations(Int8Kernel k, const float* x, int rows, int cols, int cols_padded,
                          Int8Activations& out, int row_begin, int row_end) {
    if (out.cols_padded != cols_padded) throw std::logic_error("int8 activations of another width");
    row_end = std::min(row_end, rows);
    for (int r = row_begin; r < row_end; ++r) quantize_activation_row(k, x + static_cast<std::size_t>(r) * cols, cols, out, r);
}

void int8_sums(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int m0, int m1, int b0, int b1,
               std::int32_t* out, int ldo) {
    run(k, a, w, m0, m1, b0, b1, out, ldo, nullptr);
}

void int8_gemm(Int8Kernel k, const Int8Activations& a, const Int8Matrix& w, int m0, int m1, int b0, int b1,
               const Int8Output& out) {
    run(k, a, w, m0, m1, b0, b1, nullptr, 0, &out);
}

}  // namespace whisper
