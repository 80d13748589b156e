// The building blocks of the network on the CPU: linear layers in float32
// (our AVX-512 kernel, else OpenBLAS; one thread per call, split over our
// pool) or int8, layer norm, GELU and multi-head attention.
#pragma once

#include "attention.h"
#include "int8_gemm.h"
#include "thread_pool.h"

#include <vector>

namespace whisper {

struct Linear {
    int out = 0, in = 0;
    std::vector<float> w;    // [out x in], float32 compute
    Int8Matrix q;            // int8 compute (w is then empty)
    std::vector<float> bias; // empty: no bias
    Int8Kernel kernel = Int8Kernel::Scalar;

    bool quantized() const { return !q.empty(); }
    // Converts w to int8 and frees the float copy.
    void quantize(Int8Kernel k);
    // Row r of the weight as float32 (embedding lookup).
    void row(int r, float* dst) const;

    // y[rows x out] (+)= x[rows x in] * w^T + bias, then GELU if asked.
    void forward(const float* x, int rows, float* y, ThreadPool& pool, bool accumulate = false,
                 bool gelu = false) const;
    // The same from rows already quantised for these weights (int8 only).
    // With `next` (prepared for the following product's width), the rows of y
    // are quantised into it too; y may then be null when only those are wanted.
    void forward(Int8Activations& a, float* y, ThreadPool& pool, bool accumulate = false, bool gelu = false,
                 Int8Activations* next = nullptr) const;
};

struct LayerNorm {
    std::vector<float> gamma, beta;
    float eps = 1e-5f;
    void forward(const float* x, int rows, int d, float* y) const;
};

// One row of d values. Mean and variance are summed in double over eight
// parts combined in a fixed order, so every processor and thread count gives
// the same bits.
void layer_norm_row(const LayerNorm& ln, const float* x, int d, float* y);
// Its portable form, for tests of the vector one.
void layer_norm_row_portable(const LayerNorm& ln, const float* x, int d, float* y);

void gelu_inplace(float* x, std::size_t n);

// Single-threaded float32 GEMM: C[m x n] = alpha * A[m x k] * op(B) + beta * C.
// B is [n x k] when trans_b, else [k x n].
void sgemm(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, bool trans_b,
           float beta, float* c, int ldc);

// Keeps OpenBLAS to the calling thread: our pool is the one level of parallelism.
void use_single_threaded_blas();

}  // namespace whisper
