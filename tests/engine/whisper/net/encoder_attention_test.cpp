// The encoder's attention kernel against the plain GEMM path, head by head,
// and the same bits on any number of threads.
#include "engine/whisper/attention.h"
#include "engine/whisper/encoder_attention.h"
#include "fixture.h"

#include <gtest/gtest.h>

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
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5) << i;
            if (first.empty()) first = got;
            else EXPECT_EQ(std::memcmp(got.data(), first.data(), sizeof(float) * got.size()), 0);
        }
    }
}

}  // namespace
