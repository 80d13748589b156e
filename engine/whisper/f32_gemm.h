// float32 products against a linear layer's weights, read straight from
// their row-major layout: a decoding step reads each weight once, so packing
// would only add traffic, and for many rows the dot products of 6 rows x 4
// weight rows keep the vector units busy as well as a packed GEMM. Used where
// the processor has AVX-512; each output is the same sum in the same order
// whichever columns or rows a call covers, so splitting the work never
// changes a bit.
#pragma once

namespace whisper {

// Whether this processor runs the vector kernel (AVX-512).
bool f32_kernel_supported();

// y[i * ldy + j] (+)= sum_c x[i * ldx + c] * w[j * ldw + c] for rows i in
// [0, m) and columns j in [0, n) of the block given (pointers already offset).
// Only where f32_kernel_supported().
void f32_product_nt(int m, int n, int k, const float* x, int ldx, const float* w, int ldw, float* y, int ldy,
                 bool accumulate);

}  // namespace whisper
