// float32 products of few rows against a linear layer's weights, streamed
// straight from their row-major layout (a decoding step reads each weight
// once, so any packing would only add traffic). The kernel is chosen by what
// the processor reports; each output is the same sum in the same order
// whichever columns or rows a call covers, so splitting the work never
// changes a bit.
#pragma once

namespace whisper {

// Whether this processor runs the vector kernel (AVX-512).
bool f32_rows_kernel_supported();

// Up to this many rows the kernel beats a general GEMM that packs the weights.
constexpr int kF32RowsMax = 16;

// y[i * ldy + j] (+)= sum_c x[i * ldx + c] * w[j * ldw + c] for rows i in
// [0, m) and columns j in [0, n) of the block given (pointers already offset).
// Only where f32_rows_kernel_supported().
void f32_rows_nt(int m, int n, int k, const float* x, int ldx, const float* w, int ldw, float* y, int ldy,
                 bool accumulate);

}  // namespace whisper
