// The encoder's self-attention (every query against every key, no mask) for
// heads of 64 on AVX-512: keys and values are laid out per head once per
// call, then each task takes a head and 12 queries through scores, softmax
// and the weighted sum of values without leaving the core's caches. Every
// output is the same sum in the same order however the work is split.
#pragma once

#include "thread_pool.h"

namespace whisper {

bool encoder_attention_supported(int head_dim);

// q, k, v: rows with strides ldq, ldk, ldv; head h uses columns h*64 .. h*64+63.
// out [nq x heads*64] with row stride ldo.
void encoder_attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                       int nq, int nk, int heads, ThreadPool& pool);

}  // namespace whisper
