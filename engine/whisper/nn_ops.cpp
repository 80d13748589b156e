#include "nn_ops.h"
#include "f32_gemm.h"
#include "int8_rows.h"
#include "simd.h"
#include "softmax.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

extern "C" void openblas_set_num_threads(int);

namespace whisper {

void use_single_threaded_blas() { openblas_set_num_threads(1); }

void sgemm(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, bool trans_b,
           float beta, float* c, int ldc) {
    if (m == 0 || n == 0) return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, trans_b ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda, b, ldb,
                beta, c, ldc);
}

namespace {

void gelu_scalar(float* x, std::size_t n) {
    constexpr float inv_sqrt2 = 0.70710678118654752f;
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * inv_sqrt2));
}

// exp(a) for a <= 0: 2^k * e^r with |r| <= ln2 / 2 and a degree-7 Taylor
// polynomial (relative error below 1e-8 before rounding).
__attribute__((target("avx512f"))) inline __m512 exp_nonpositive(__m512 a) {
    a = _mm512_max_ps(a, _mm512_set1_ps(-100.0f));  // e^-100 is already below every normal float
    const __m512 k = _mm512_roundscale_ps(_mm512_mul_ps(a, _mm512_set1_ps(1.44269504089f)), _MM_FROUND_TO_NEAREST_INT);
    __m512 r = _mm512_fnmadd_ps(k, _mm512_set1_ps(0.693145751953125f), a);
    r = _mm512_fnmadd_ps(k, _mm512_set1_ps(1.428606765330187e-06f), r);
    __m512 p = _mm512_set1_ps(1.0f / 5040.0f);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 720.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 120.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 24.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 6.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(0.5f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(p, k);
}

// GELU with erf: x * Phi(x), where Phi(x) = 1 - erfc(z) / 2 for x >= 0 and
// erfc(z) / 2 for x < 0, z = |x| / sqrt 2, so the negative tail keeps its
// relative accuracy. erfc(z) = exp(-z^2) * f(t), t = 1 / (1 + 0.4 z), with f a
// degree-9 polynomial fitted for relative error (about 4e-7 in float32 on
// [0, 10]; beyond that exp(-z^2) vanishes).
__attribute__((target("avx512f"))) inline __m512 gelu16(__m512 x) {
    static constexpr float c[10] = {2.676238728e-05f,  2.250747383e-01f, 2.314284295e-01f, 1.770328879e-01f,
                                    2.698751092e-01f,  -7.112395018e-02f, 2.791774869e-01f, -6.647024304e-02f,
                                    -7.346012443e-02f, 2.843892202e-02f};
    // Beyond |x| = 20 erfc(z) is 0 in float; the clamp keeps x^2 finite.
    const __m512 ax = _mm512_min_ps(_mm512_abs_ps(x), _mm512_set1_ps(20.0f));
    const __m512 z = _mm512_mul_ps(ax, _mm512_set1_ps(0.70710678118654752f));
    const __m512 t = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_fmadd_ps(z, _mm512_set1_ps(0.4f), _mm512_set1_ps(1.0f)));
    __m512 f = _mm512_set1_ps(c[9]);
    for (int i = 8; i >= 0; --i) f = _mm512_fmadd_ps(f, t, _mm512_set1_ps(c[i]));
    // exp(-z^2) with z^2 = x^2 / 2 split into hi + lo from x itself (z is
    // rounded), so that large |x| lose no accuracy.
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 x2 = _mm512_mul_ps(ax, ax);
    const __m512 hi = _mm512_mul_ps(x2, half);
    const __m512 lo = _mm512_mul_ps(_mm512_fmsub_ps(ax, ax, x2), half);
    const __m512 eh = exp_nonpositive(_mm512_sub_ps(_mm512_setzero_ps(), hi));
    const __m512 e = _mm512_fnmadd_ps(eh, lo, eh);  // exp(-hi) * (1 - lo)
    const __m512 half_erfc = _mm512_mul_ps(_mm512_mul_ps(e, f), _mm512_set1_ps(0.5f));
    const __mmask16 neg = _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_LT_OQ);
    const __m512 phi = _mm512_mask_blend_ps(neg, _mm512_sub_ps(_mm512_set1_ps(1.0f), half_erfc), half_erfc);
    return _mm512_mul_ps(x, phi);
}

__attribute__((target("avx512f"))) void gelu_avx512(float* x, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(x + i, gelu16(_mm512_loadu_ps(x + i)));
    if (i < n) {
        const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
        _mm512_mask_storeu_ps(x + i, m, gelu16(_mm512_maskz_loadu_ps(m, x + i)));
    }
}

bool gelu_has_avx512() { return cpu_has_avx512f(); }

}  // namespace

void gelu_inplace(float* x, std::size_t n) {
    if (gelu_has_avx512()) gelu_avx512(x, n);
    else gelu_scalar(x, n);
}

void Linear::quantize(Int8Kernel k) {
    kernel = k;
    if (quantized()) return;
    q = quantize_rows(w.data(), out, in);
    std::vector<float>().swap(w);
}

void Linear::row(int r, float* dst) const {
    if (quantized()) {
        const float inv = 1.0f / q.scale[r];
        for (int c = 0; c < in; ++c) dst[c] = q.value(r, c) * inv;
    } else {
        std::memcpy(dst, w.data() + static_cast<std::size_t>(r) * in, sizeof(float) * in);
    }
}

namespace {

// Splits [0, n) into about `parts` blocks, each a multiple of `align`.
int block_size(int n, int parts, int align, int min_block) {
    int b = (n + parts - 1) / std::max(parts, 1);
    b = std::max(b, min_block);
    return (b + align - 1) / align * align;
}

// Tasks for a product of `macs` multiply-adds over `weight_bytes` of weights:
// enough to keep every thread busy, none so small that waking a thread costs
// more than its work (~12 us). A core does ~150 G int8 or ~50 G float32
// multiply-adds per second and streams ~11.5 GB/s, so a few rows (a decoding
// step) are bound by reading the weights: their columns are split by the bytes
// each task streams, down to ~100 KB of weights per task.
constexpr double kInt8MacsPerSecond = 150e9, kFloat32MacsPerSecond = 50e9;

int product_tasks(double macs, double macs_per_second, double weight_bytes, int max_tasks) {
    constexpr double bytes_per_second = 150e9 / 13, task_seconds = 12e-6;
    const double seconds = macs / macs_per_second + weight_bytes / bytes_per_second;
    return static_cast<int>(std::clamp(seconds / task_seconds, 1.0, double(max_tasks)));
}

// A float32 product's tiles depend on its shape only, never on the thread
// count: sgemm's bits change with the tile a column falls in, and a
// transcript must not change with the number of threads. 16 tasks keep 8
// threads busy.
constexpr int kFloat32MaxTasks = 16;

void finish_rows(float* y, int ldy, int rows, int c0, int c1, const std::vector<float>& bias, bool gelu) {
    for (int r = 0; r < rows; ++r) {
        float* p = y + static_cast<std::size_t>(r) * ldy;
        if (!bias.empty())
            for (int c = c0; c < c1; ++c) p[c] += bias[c];
        if (gelu) gelu_inplace(p + c0, c1 - c0);
    }
}

// An int8 product split over rows and columns, from activations quantised before.
void product_split(const Linear& l, const Int8Layer& layer, const Int8Activations& a, int rows, float* y,
                   bool accumulate, ThreadPool& pool) {
    const Int8Matrix& q = l.q;
    const int out = l.out;
    const int threads = pool.size();
    // Tasks over row ranges (multiples of the kernel's 6-row tile) and ranges
    // of 16-column blocks. Few rows (a decoding step) split the columns only:
    // each task streams its own part of the weights once. The parts are small
    // (~32 KB, up to four per thread, any number of blocks) so that threads
    // that start late take fewer: a step's 768 x 768 product, once 4 tasks on
    // 8 threads, streams ~25 % faster as 16.
    const int blocks = q.rows_padded / kInt8ColBlock;
    const int mb = rows <= 96 ? rows : 96;
    const int m_tiles = (rows + mb - 1) / mb;
    const double weight_bytes = double(q.rows_padded) * q.cols_padded;
    int bb;
    if (m_tiles == 1) {
        constexpr double kTaskBytes = 32.0 * 1024;
        const int want = static_cast<int>(std::clamp(weight_bytes / kTaskBytes, 1.0, 4.0 * threads));
        bb = block_size(blocks, want, 1, 1);
        // A larger part size (up to twice that) when its rounds over the
        // threads stream clearly fewer blocks: 144 blocks as 29 parts of 5
        // take 4 rounds of 5 on 8 threads, as 24 parts of 6 only 3 of 6.
        auto rounds_of = [&](int b) { return ((blocks + b - 1) / b + threads - 1) / threads * b; };
        int best = bb;
        for (int b = bb + 1; b <= 2 * bb && b <= blocks; ++b)
            if (rounds_of(b) < rounds_of(best)) best = b;
        if (rounds_of(best) < 0.95 * rounds_of(bb)) bb = best;
    } else {
        const int tasks = product_tasks(double(rows) * weight_bytes, kInt8MacsPerSecond, weight_bytes, 4 * threads);
        bb = block_size(blocks, std::max(1, (tasks + m_tiles - 1) / m_tiles), 4, 4);
    }
    const int n_tiles = (blocks + bb - 1) / bb;
    const Int8Output o{y, out, out, layer.bias, accumulate, layer.finish};
    pool.parallel_for(m_tiles * n_tiles, [&](int t) {
        const int m0 = (t % m_tiles) * mb, b0 = (t / m_tiles) * bb;
        const int m1 = std::min(rows, m0 + mb), b1 = std::min(blocks, b0 + bb);
        int8_gemm(layer.kernel, a, q, m0, m1, b0, b1, o);
    });
}

}  // namespace

void Linear::forward(const float* x, int rows, float* y, ThreadPool& pool, bool accumulate, bool gelu) const {
    if (rows <= 0) return;
    if (accumulate && gelu) throw std::logic_error("Linear: GELU after accumulation is not supported");
    const int threads = pool.size();
    if (!quantized()) {
        // Tiles over rows and output columns, each a single-threaded product:
        // our kernel where the processor has it (sgemm copies every weight it
        // reads, which a decoding step pays in full), else sgemm.
        const bool own = f32_kernel_supported();
        const int mb = rows <= 64 ? rows : own ? 96 : 128;
        const int m_tiles = (rows + mb - 1) / mb;
        // The kernel's bits do not depend on the split, so only sgemm's tiles
        // are kept to the shape; ours are small enough to balance the threads.
        const int max_tasks = own ? (rows <= 64 ? 4 : 8) * threads : kFloat32MaxTasks;
        const int tasks = product_tasks(double(rows) * out * in, kFloat32MacsPerSecond, 4.0 * out * in, max_tasks);
        const int want_n = std::max(1, (tasks + m_tiles - 1) / m_tiles);
        const int nb = block_size(out, want_n, 16, 16);
        const int n_tiles = (out + nb - 1) / nb;
        pool.parallel_for(m_tiles * n_tiles, [&](int t) {
            const int m0 = (t / n_tiles) * mb, n0 = (t % n_tiles) * nb;
            const int m = std::min(mb, rows - m0), n = std::min(nb, out - n0);
            float* yt = y + static_cast<std::size_t>(m0) * out;
            const float* xt = x + static_cast<std::size_t>(m0) * in;
            const float* wt = w.data() + static_cast<std::size_t>(n0) * in;
            if (own) f32_product_nt(m, n, in, xt, in, wt, in, yt + n0, out, accumulate);
            else sgemm(m, n, in, 1.0f, xt, in, wt, in, true, accumulate ? 1.0f : 0.0f, yt + n0, out);
            finish_rows(yt, out, m, n0, n0 + n, bias, gelu);
        });
        return;
    }

    const Int8Layer layer{&q, kernel, bias.empty() ? nullptr : bias.data(), gelu ? gelu_inplace : nullptr};
    Int8Activations a;
    if (int8_rows_split(q, rows, threads)) {
        // Many rows: each task quantises and multiplies whole rows of its own.
        int8_product_rows(layer, x, in, a, rows, y, accumulate, nullptr, pool);
        return;
    }
    prepare_activations(a, rows, q.cols_padded);
    // Each activation row is quantised once for the whole product.
    const int qrows = 32;
    if (rows <= qrows) {
        quantize_activations(kernel, x, rows, in, q.cols_padded, a, 0, rows);
    } else {
        pool.parallel_for((rows + qrows - 1) / qrows, [&](int t) {
            quantize_activations(kernel, x, rows, in, q.cols_padded, a, t * qrows, std::min(rows, (t + 1) * qrows));
        });
    }
    product_split(*this, layer, a, rows, y, accumulate, pool);
}

void Linear::forward(Int8Activations& a, float* y, ThreadPool& pool, bool accumulate, bool gelu,
                     Int8Activations* next) const {
    if (!quantized()) throw std::logic_error("Linear: quantised activations need int8 weights");
    if (accumulate && gelu) throw std::logic_error("Linear: GELU after accumulation is not supported");
    const int rows = a.rows;
    if (rows <= 0) return;
    const Int8Layer layer{&q, kernel, bias.empty() ? nullptr : bias.data(), gelu ? gelu_inplace : nullptr};
    if (int8_rows_split(q, rows, pool.size())) {
        int8_product_rows(layer, nullptr, in, a, rows, y, accumulate, next, pool);
        return;
    }
    std::vector<float> own;
    if (!y) {
        if (!next || accumulate) throw std::logic_error("Linear: a product without an output");
        own.resize(static_cast<std::size_t>(rows) * out);
        y = own.data();
    }
    product_split(*this, layer, a, rows, y, accumulate, pool);
    if (next)
        pool.parallel_for((rows + 31) / 32, [&](int t) {
            quantize_activations(kernel, y, rows, out, next->cols_padded, *next, t * 32, std::min(rows, (t + 1) * 32));
        });
}

namespace {

// Sums in double over eight running parts, so that the additions do not wait
// on each other (one chain of 768 dependent additions made the norm slower
// than the product after it). The order is fixed, and the vector form below
// keeps part j in lane j: the same bits on every path.
constexpr int kSumParts = 8;

template <class F>
double parted_sum(int d, F term) {
    double part[kSumParts] = {};
    int i = 0;
    for (; i + kSumParts <= d; i += kSumParts)
        for (int j = 0; j < kSumParts; ++j) part[j] += term(i + j);
    for (; i < d; ++i) part[i % kSumParts] += term(i);
    return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

void layer_norm_row_scalar(const LayerNorm& ln, const float* xr, int d, float* yr) {
    const double mean = parted_sum(d, [&](int i) { return double(xr[i]); }) / d;
    const double var = parted_sum(d, [&](int i) {
                           const double t = xr[i] - mean;
                           return t * t;
                       }) / d;
    const float inv = static_cast<float>(1.0 / std::sqrt(var + ln.eps));
    const float m = static_cast<float>(mean);
    for (int i = 0; i < d; ++i) yr[i] = (xr[i] - m) * inv * ln.gamma[i] + ln.beta[i];
}

__attribute__((target("avx512f"))) double combine_parts(__m512d v) {
    alignas(64) double part[kSumParts];
    _mm512_store_pd(part, v);
    return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

// The same operations in the same order, eight or sixteen at a time; the
// explicit rounding keeps the compiler from fusing a product and a sum.
__attribute__((target("avx512f"))) void layer_norm_row_avx512(const LayerNorm& ln, const float* xr, int d, float* yr) {
    constexpr int rnd = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const int full = d / kSumParts * kSumParts;
    const __mmask8 tail = static_cast<__mmask8>((1u << (d - full)) - 1);
    __m512d sum = _mm512_setzero_pd();
    for (int i = 0; i < full; i += kSumParts) sum = _mm512_add_round_pd(sum, _mm512_cvtps_pd(_mm256_loadu_ps(xr + i)), rnd);
    if (tail) sum = _mm512_mask_add_round_pd(sum, tail, sum, _mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_maskz_loadu_ps(tail, xr + full))), rnd);
    const double mean = combine_parts(sum) / d;
    const __m512d vm = _mm512_set1_pd(mean);
    __m512d sq = _mm512_setzero_pd();
    for (int i = 0; i < full; i += kSumParts) {
        const __m512d t = _mm512_sub_round_pd(_mm512_cvtps_pd(_mm256_loadu_ps(xr + i)), vm, rnd);
        sq = _mm512_add_round_pd(sq, _mm512_mul_round_pd(t, t, rnd), rnd);
    }
    if (tail) {
        const __m512d t = _mm512_sub_round_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_maskz_loadu_ps(tail, xr + full))), vm, rnd);
        sq = _mm512_mask_add_round_pd(sq, tail, sq, _mm512_mul_round_pd(t, t, rnd), rnd);
    }
    const double var = combine_parts(sq) / d;
    const float inv = static_cast<float>(1.0 / std::sqrt(var + ln.eps));
    const __m512 vinv = _mm512_set1_ps(inv), vmf = _mm512_set1_ps(static_cast<float>(mean));
    for (int i = 0; i < d; i += 16) {
        const __mmask16 m = d - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (d - i)) - 1);
        __m512 v = _mm512_sub_round_ps(_mm512_maskz_loadu_ps(m, xr + i), vmf, rnd);
        v = _mm512_mul_round_ps(_mm512_mul_round_ps(v, vinv, rnd), _mm512_maskz_loadu_ps(m, ln.gamma.data() + i), rnd);
        v = _mm512_add_round_ps(v, _mm512_maskz_loadu_ps(m, ln.beta.data() + i), rnd);
        _mm512_mask_storeu_ps(yr + i, m, v);
    }
}

}  // namespace

void layer_norm_row(const LayerNorm& ln, const float* x, int d, float* y) {
    if (gelu_has_avx512()) layer_norm_row_avx512(ln, x, d, y);
    else layer_norm_row_scalar(ln, x, d, y);
}

void layer_norm_row_portable(const LayerNorm& ln, const float* x, int d, float* y) {
    layer_norm_row_scalar(ln, x, d, y);
}

void LayerNorm::forward(const float* x, int rows, int d, float* y) const {
    for (int r = 0; r < rows; ++r)
        layer_norm_row(*this, x + static_cast<std::size_t>(r) * d, d, y + static_cast<std::size_t>(r) * d);
}

}  // namespace whisper
