// The encoder's attention kernels (float32, and bfloat16 for int8 networks)
// against the plain GEMM path, head by head, and the same bits on any number
// of threads.
#include "engine/whisper/attention.h"
#include "engine/whisper/encoder_attention.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(EncoderAttention, MatchesTheGemmPathOnAnyThreadCount) {
    if (!whisper::encoder_attention_supported(64)) GTEST_SKIP() << "no AVX-512 on this processor";
    const int heads = 3, hd = 64, D = heads * hd, ld = 3 * D + 5, ldo = D + 3;
    // Query counts around the task's 12 rows and the values' 6-row passes,
    // key counts around the 32-key blocks.
    const int sizes[][2] = {{1, 1}, {5, 31}, {12, 32}, {13, 33}, {30, 7}, {70, 100}};
    std::vector<std::unique_ptr<whisper::ThreadPool>> pools;
    for (int t : {1, 2, 5}) pools.push_back(std::make_unique<whisper::ThreadPool>(t));
    for (const auto& sz : sizes) {
        const int nq = sz[0], nk = sz[1];
        SCOPED_TRACE("queries " + std::to_string(nq) + " keys " + std::to_string(nk));
        // Large scores too, so that the softmax's shift matters.
        const auto qkv = wtest::random_floats(static_cast<std::size_t>(std::max(nq, nk)) * ld, 40 + nq + nk, 3.0f);
        const float* q = qkv.data();
        const float* k = qkv.data() + D;
        const float* v = qkv.data() + 2 * D;
        std::vector<float> want(static_cast<std::size_t>(nq) * ldo, 0.0f);
        for (int h = 0; h < heads; ++h)
            whisper::attention_head_gemm(q + h * hd, ld, k + h * hd, ld, v + h * hd, ld, want.data() + h * hd, ldo, nq,
                                         nk, hd, -1);
        std::vector<float> first;
        for (const auto& pool : pools) {
            SCOPED_TRACE("threads " + std::to_string(pool->size()));
            std::vector<float> got(want.size(), 0.0f);
            whisper::attention(q, ld, k, ld, v, ld, got.data(), ldo, nq, nk, heads, hd, -1, *pool);
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << i;  // scores reach ~70
            if (first.empty()) first = got;
            else EXPECT_EQ(std::memcmp(got.data(), first.data(), sizeof(float) * got.size()), 0);
        }
    }
}

// bfloat16 products keep about three significant digits: the outputs stay
// within a few thousandths of the float32 ones (a swapped pair of keys or
// values, or a padding key that took weight, would be off by whole units).
TEST(EncoderAttention, Bfloat16PathStaysNearFloat32OnAnyThreadCount) {
    if (!whisper::encoder_attention_bf16_supported(64)) GTEST_SKIP() << "no AVX-512 BF16 on this processor";
    const int heads = 2, hd = 64, D = heads * hd, ld = 3 * D + 3, ldo = D + 1;
    std::vector<std::unique_ptr<whisper::ThreadPool>> pools;
    for (int t : {1, 4}) pools.push_back(std::make_unique<whisper::ThreadPool>(t));
    for (int n : {1, 2, 13, 33, 100}) {
        SCOPED_TRACE("positions " + std::to_string(n));
        const auto qkv = wtest::random_floats(static_cast<std::size_t>(n) * ld, 50 + n, 1.0f);
        std::vector<float> want(static_cast<std::size_t>(n) * ldo, 0.0f), plain(want.size(), 0.0f);
        for (int h = 0; h < heads; ++h)
            whisper::attention_head_gemm(qkv.data() + h * hd, ld, qkv.data() + D + h * hd, ld,
                                         qkv.data() + 2 * D + h * hd, ld, want.data() + h * hd, ldo, n, n, hd, -1);
        // Without reduced precision it is the float32 path.
        whisper::encoder_self_attention(qkv.data(), ld, plain.data(), ldo, n, heads, hd, false, *pools[0]);
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(plain[i], want[i], 2e-5) << i;
        std::vector<float> first;
        double worst = 0;
        for (const auto& pool : pools) {
            std::vector<float> got(want.size(), 0.0f);
            whisper::encoder_self_attention(qkv.data(), ld, got.data(), ldo, n, heads, hd, true, *pool);
            for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, double(std::fabs(got[i] - want[i])));
            if (first.empty()) first = got;
            else EXPECT_EQ(std::memcmp(got.data(), first.data(), sizeof(float) * got.size()), 0);
        }
        EXPECT_LT(worst, 2e-2);
        EXPECT_GT(worst, 0.0) << "expected bfloat16 rounding to show";
    }
}

}  // namespace
