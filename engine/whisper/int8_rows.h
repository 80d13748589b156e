// int8 products over many rows (the encoder's 1500 positions): each task
// owns whole rows, so it quantises its own activation rows right before the
// product and can hand its finished rows on (GELU, then quantised for the
// next product) without another pass over the pool. Every split gives the
// same bits: integer sums are exact and each output is scaled on its own.
#pragma once

#include "int8_gemm.h"
#include "thread_pool.h"

namespace whisper {

struct LayerNorm;

// The weights and epilogue of one product. finish (GELU) may be null.
struct Int8Layer {
    const Int8Matrix* w = nullptr;
    Int8Kernel kernel = Int8Kernel::Scalar;
    const float* bias = nullptr;  // may be null
    void (*finish)(float* y, std::size_t n) = nullptr;
};

// Whether a product of `rows` rows over these weights is worth splitting by
// whole rows: enough rows for every thread, weights small enough to be read
// again by every task from the shared cache.
bool int8_rows_split(const Int8Matrix& w, int rows, int threads);

// y[rows x w.rows] (+)= x . w^T + bias, then finish. The activations are
// either float rows x [rows x in] (quantised by the tasks into scratch `a`)
// or rows already quantised (x null, `a` read only). When `next` is given,
// each finished row of y is also quantised into it, for a product whose
// weights have next->cols_padded columns.
void int8_product_rows(const Int8Layer& layer, const float* x, int in, Int8Activations& a, int rows, float* y,
                       bool accumulate, Int8Activations* next, ThreadPool& pool);

// Layer norm of every row of x [rows x d], quantised for a product whose
// weights have `cols_padded` columns: the norm's float rows never leave the
// task that makes them.
void layer_norm_quantized(const LayerNorm& ln, const float* x, int rows, int d, Int8Kernel k, int cols_padded,
                          Int8Activations& out, ThreadPool& pool);

}  // namespace whisper
