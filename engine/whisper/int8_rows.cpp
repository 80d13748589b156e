#include "int8_rows.h"
#include "nn_ops.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace whisper {

namespace {

constexpr int kTileRows = 6;      // the VNNI kernel's row tile
constexpr int kChunkRows = 96;    // rows that pass over one weight panel while it sits in L2
constexpr int kScratchRows = 48;  // float rows a task keeps when they leave it in int8 only
// Small tasks balance threads that run at different speeds (a shared host):
// measured on 1500 rows at 8 threads, 12-24 rows per task beat 96 by a fifth,
// although every task reads all the weights again.
constexpr int kTasksPerThread = 8;
constexpr int kMinTaskRows = 12;
// Each task reads all the weights; beyond this they no longer stay in the shared cache.
constexpr double kMaxSharedWeightBytes = 8.0 * (1 << 20);

int round_up(int v, int m) { return (v + m - 1) / m * m; }

}  // namespace

bool int8_rows_split(const Int8Matrix& w, int rows, int threads) {
    return rows >= kMinTaskRows * std::max(threads, 1) &&
           double(w.rows_padded) * w.cols_padded <= kMaxSharedWeightBytes;
}

void int8_product_rows(const Int8Layer& layer, const float* x, int in, Int8Activations& a, int rows, float* y,
                       bool accumulate, Int8Activations* next, ThreadPool& pool) {
    if (rows <= 0) return;
    const Int8Matrix& w = *layer.w;
    if (!y && (!next || accumulate)) throw std::logic_error("int8 product without an output");
    if (x) prepare_activations(a, rows, w.cols_padded);
    if (a.rows < rows || a.cols_padded != w.cols_padded) throw std::logic_error("int8 activations of another shape");
    if (next && (next->rows < rows || next->cols_padded < w.rows)) throw std::logic_error("int8 next activations too small");
    const int blocks = w.rows_padded / kInt8ColBlock;
    const int want = kTasksPerThread * pool.size();
    const int mb = std::max(round_up((rows + want - 1) / want, kTileRows), kMinTaskRows);
    const int tasks = (rows + mb - 1) / mb;
    // Without y, the float rows live only in a buffer of the task's own and
    // leave it quantised: a quarter of the bytes.
    const int chunk = y ? kChunkRows : kScratchRows;
    pool.parallel_for(tasks, [&](int t) {
        const int m0 = t * mb, m1 = std::min(rows, m0 + mb);
        if (x) quantize_activations(layer.kernel, x, rows, in, w.cols_padded, a, m0, m1);
        thread_local std::vector<float> scratch;
        if (!y) scratch.resize(static_cast<std::size_t>(chunk) * w.rows);
        for (int c0 = m0; c0 < m1; c0 += chunk) {
            const int c1 = std::min(m1, c0 + chunk);
            Int8Output o{y, w.rows, w.rows, layer.bias, accumulate, layer.finish};
            if (!y) {
                o.y = scratch.data();
                o.row0 = c0;
            }
            int8_gemm(layer.kernel, a, w, c0, c1, 0, blocks, o);
            if (next)
                for (int r = c0; r < c1; ++r)
                    quantize_activation_row(layer.kernel, o.y + static_cast<std::size_t>(r - o.row0) * w.rows, w.rows, *next, r);
        }
    });
}

void layer_norm_quantized(const LayerNorm& ln, const float* x, int rows, int d, Int8Kernel k, int cols_padded,
                          Int8Activations& out, ThreadPool& pool) {
    if (cols_padded < d) throw std::logic_error("layer norm wider than its product");
    prepare_activations(out, rows, cols_padded);
    const int block = 32;
    pool.parallel_for((rows + block - 1) / block, [&](int t) {
        thread_local std::vector<float> row;
        row.resize(d);
        for (int r = t * block; r < std::min(rows, (t + 1) * block); ++r) {
            ln.forward(x + static_cast<std::size_t>(r) * d, 1, d, row.data());
            quantize_activation_row(k, row.data(), d, out, r);
        }
    });
}

}  // namespace whisper
