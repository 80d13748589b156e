// The vectorised softmax and the few-query attention path against the plain ones.
#include "engine/whisper/nn_ops.h"
#include "engine/whisper/softmax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(Softmax, VectorVersionMatchesThePlainOne) {
    std::mt19937 rng(5);
    std::normal_distribution<float> dist(0.0f, 4.0f);
    for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1500}) {
        for (float spread : {1.0f, 30.0f}) {
            std::vector<float> a(n);
            for (float& x : a) x = dist(rng) * spread;
            if (n > 3) a[2] = -1e30f;  // a masked-out score
            std::vector<float> b = a;
            whisper::softmax_inplace(a.data(), n);
            whisper::softmax_inplace_scalar(b.data(), n);
            double sum = 0;
            for (int i = 0; i < n; ++i) {
                ASSERT_NEAR(a[i], b[i], 1e-6 + 1e-5 * b[i]) << "n " << n << " i " << i;
                sum += a[i];
            }
            EXPECT_NEAR(sum, 1.0, 1e-5) << n;
        }
    }
}

}  // namespace


namespace {

// Decoding steps take a direct path for few queries; it must agree with the
// GEMM path, masked or not, on strided rows as the caches hold them.
TEST(Attention, FewQueriesPathMatchesTheGemmPath) {
    std::mt19937 rng(9);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    const int hd = 64, ld = 3 * 64 + 5;
    for (int m : {1, 2, 5, 8}) {
        for (int nk : {1, 7, 300}) {
            for (int causal : {-1, 0, nk - m}) {
                if (causal >= 0 && causal + m > nk) continue;
                std::vector<float> q(m * ld), k(nk * ld), v(nk * ld);
                for (auto* vec : {&q, &k, &v})
                    for (float& x : *vec) x = dist(rng);
                std::vector<float> a(m * ld, 0.0f), b(m * ld, 0.0f);
                whisper::attention_head(q.data(), ld, k.data(), ld, v.data(), ld, a.data(), ld, m, nk, hd, causal);
                whisper::attention_head_gemm(q.data(), ld, k.data(), ld, v.data(), ld, b.data(), ld, m, nk, hd,
                                             causal);
                for (std::size_t i = 0; i < a.size(); ++i)
                    ASSERT_NEAR(a[i], b[i], 1e-5) << "m " << m << " nk " << nk << " causal " << causal;
            }
        }
    }
}

}  // namespace
