// A layer norm and the product that reads it, as one step of the decoder: a
// step's few rows are normalised (vectorised, under a microsecond a row) and
// quantised on the calling thread, so that the product's single pass over
// its weights is the only hand-over to the pool and the only wait.
#pragma once

#include "nn_ops.h"
#include "thread_pool.h"

namespace whisper {

// y[rows x lin.out] = lin(ln(x)) (+ GELU). `normed` holds rows x lin.in
// floats of scratch for the norm's output.
void normed_linear(const Linear& lin, const LayerNorm& ln, const float* x, int rows, float* y, float* normed,
                   ThreadPool& pool, bool gelu = false);

}  // namespace whisper
