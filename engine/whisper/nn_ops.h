// The building blocks of the network on the CPU: linear layers in float32
// (OpenBLAS, one thread per call, split over our pool) or int8, layer norm,
// GELU and multi-head attention.
#pragma once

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
};

struct LayerNorm {
    std::vector<float> gamma, beta;
    float eps = 1e-5f;
    void forward(const float* x, int rows, int d, float* y) const;
};

void gelu_inplace(float* x, std::size_t n);

// Single-threaded float32 GEMM: C[m x n] = alpha * A[m x k] * op(B) + beta * C.
// B is [n x k] when trans_b, else [k x n].
void sgemm(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, bool trans_b,
           float beta, float* c, int ldc);

// Keeps OpenBLAS to the calling thread: our pool is the one level of parallelism.
void use_single_threaded_blas();

// Attention of `nq` query rows against `nk` key rows for every head. Rows of
// q, k and v are strided (ldq, ldk, ldv); head h uses columns h*hd .. h*hd+hd-1.
// causal_offset >= 0 masks key j for query i when j > i + causal_offset.
// One head, queries [m x hd] against keys/values [nk x hd] (strided rows),
// single-threaded. causal_offset >= 0: query i sees keys 0 .. i + causal_offset.
void attention_head(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                    int m, int nk, int head_dim, int causal_offset);

// The same through two GEMMs, whatever the sizes (the reference for tests).
void attention_head_gemm(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out,
                         int ldo, int m, int nk, int head_dim, int causal_offset);

void attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
               int nq, int nk, int heads, int head_dim, int causal_offset, ThreadPool& pool);

}  // namespace whisper
