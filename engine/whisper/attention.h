// Multi-head attention on the CPU: the encoder's (many queries, through
// GEMMs) and the decoder's (a few queries per hypothesis and step, read
// straight from the caches).
#pragma once

#include "large_buffer.h"
#include "thread_pool.h"

#include <cstdint>
#include <vector>

namespace whisper {

// Attention of `nq` query rows against `nk` key rows for every head. Rows of
// q, k and v are strided (ldq, ldk, ldv); head h uses columns h*hd .. h*hd+hd-1.
// causal_offset >= 0 masks key j for query i when j > i + causal_offset.
void attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
               int nq, int nk, int heads, int head_dim, int causal_offset, ThreadPool& pool);

// One head, queries [m x hd] against keys/values [nk x hd] (strided rows),
// single-threaded. causal_offset >= 0: query i sees keys 0 .. i + causal_offset.
void attention_head(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out, int ldo,
                    int m, int nk, int head_dim, int causal_offset);

// The same through two GEMMs, whatever the sizes (the reference for tests).
void attention_head_gemm(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, float* out,
                         int ldo, int m, int nk, int head_dim, int causal_offset);

// One head against keys and values that are scattered over memory (a
// hypothesis's self-attention cache): key t is rows[t] + k_off, its value
// rows[t] + v_off. Queries [m x hd] with row stride ldq.
void attention_head_rows(const float* q, int ldq, int m, const float* const* rows, int k_off, int v_off, int nk,
                         int head_dim, int causal_offset, float* out, int ldo);
// The same over rows kept in float16; only where fast_attention_kernels(head_dim).
void attention_head_rows(const float* q, int ldq, int m, const std::uint16_t* const* rows, int k_off, int v_off,
                         int nk, int head_dim, int causal_offset, float* out, int ldo);
// One query per hypothesis (query i at q + i*ldq, out likewise), each seeing
// every key of its own list rows[i] (nk rows, the query's own last); the
// first `shared` rows are the same for every query and are read from rows[0]
// only (the other lists' first entries are not looked at), once for all.
// Each result has the bits attention_head_rows gives that query alone.
void attention_hypotheses_rows(const float* q, int ldq, int m, const float* const* const* rows, int shared, int k_off,
                               int v_off, int nk, int head_dim, float* out, int ldo);
// The same over float16 rows; only where fast_attention_kernels(head_dim).
void attention_hypotheses_rows(const float* q, int ldq, int m, const std::uint16_t* const* const* rows, int shared,
                               int k_off, int v_off, int nk, int head_dim, float* out, int ldo);
// n floats to float16 (nearest, saturated at its largest finite value), for
// rows the function above reads; only where fast_attention_kernels().
void store_half_row(const float* src, std::uint16_t* dst, int n);

// Keys and values that many few-query steps read again and again (the
// cross-attention source of a window), laid out for those reads: per head, the
// keys transposed in blocks of 32 ([n_pad / 32][hd][32], zero padded), the
// values row-major ([n][hd]). Stored as float16 when `half` is asked for and
// the processor has the kernel for it; values outside float16's range keep
// the layer in float32.
class HeadMajorKV {
public:
    static constexpr int kBlock = 32;
    HeadMajorKV() = default;
    // k and v: [n x heads*hd] with row strides ldk and ldv.
    HeadMajorKV(const float* k, int ldk, const float* v, int ldv, int n, int heads, int head_dim, bool half,
                ThreadPool& pool);

    int size() const { return n_; }
    int heads() const { return heads_; }
    int head_dim() const { return hd_; }
    bool half() const { return half_; }
    std::size_t bytes() const { return f32_.size() * 4 + f16_.size() * 2; }

    // Queries [m x heads*hd] (row stride ldq) against every key, all heads;
    // out [m x heads*hd] (row stride ldo).
    void attend(const float* q, int ldq, int m, float* out, int ldo, ThreadPool& pool) const;

private:
    // Head h, queries [0, m), keys [t0, t1), on the calling thread.
    void attend_part(const float* q, int ldq, int m, int h, int t0, int t1, float* out, int ldo, float* lse) const;
    std::size_t keys_at(int h) const { return static_cast<std::size_t>(h) * 2 * head_size(); }
    std::size_t values_at(int h) const { return keys_at(h) + head_size(); }
    std::size_t head_size() const { return static_cast<std::size_t>(n_pad_) * hd_; }

    int n_ = 0, n_pad_ = 0, heads_ = 0, hd_ = 0;
    bool half_ = false;
    // Per head: keys (blocked, transposed) then values, each n_pad x hd.
    // The constructor's tasks write every value.
    UnclearedBuffer<float> f32_;
    UnclearedBuffer<std::uint16_t> f16_;
};

// Whether this processor runs the vectorised kernels for `head_dim`.
bool fast_attention_kernels(int head_dim);

}  // namespace whisper
