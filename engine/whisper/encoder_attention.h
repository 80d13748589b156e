// The encoder's self-attention (every query against every key, no mask) for
// heads of 64 on AVX-512: keys and values are laid out per head once per
// call, then each task takes a head and 12 queries through scores, softmax
// and the weighted sum of values without leaving the core's caches. Every
// output is the same sum in the same order however the work is split.
#pragma once

#include "thread_pool.h"

namespace whisper {

bool encoder_attention_supported(int head_dim);
// Whether the processor multiplies bfloat16 pairs (AVX-512 BF16) for heads of this size.
bool encoder_attention_bf16_supported(int head_dim);

// The encoder's self-attention over qkv rows [n x 3*heads*head_dim] (queries,
// keys, values side by side, row stride ld). reduced_precision lets the
// products take bfloat16 inputs (about three significant digits, float32
// sums) where the processor has them, for an int8 network whose user asked
// for bfloat16. Otherwise float32, through attention().
void encoder_self_attention(const float* qkv, int ld, float* out, int ldo, int n, int heads, int head_dim,
                            bool reduced_precision, ThreadPool& pool);

// q, k, v: rows with strides ldq, ldk, ldv; head h uses columns h*64 .. h*64+63.
// out [nq x heads*64] with row stride ldo.
void encoder_attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                       int nq, int nk, int heads, ThreadPool& pool);

}  // namespace whisper
