// The float32 product kernel against double-precision sums, and the same
// bits whichever block of rows and columns a call covers.
#include "engine/whisper/f32_gemm.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(F32Product, MatchesDoubleSumsAndIgnoresHowTheWorkIsSplit) {
    if (!whisper::f32_kernel_supported()) GTEST_SKIP() << "no AVX-512 on this processor";
    struct Shape {
        int m, k, n;
    };
    // Row groups of 6 and their remainders, lengths below, at and past a
    // vector of 16, column counts that leave 1 to 3 columns over.
    const Shape shapes[] = {{1, 1, 1},   {1, 15, 3},  {2, 16, 4},   {5, 17, 5},   {6, 768, 6},
                            {7, 33, 7},  {12, 64, 9}, {13, 3072, 10}, {16, 100, 33}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE("M " + std::to_string(s.m) + " K " + std::to_string(s.k) + " N " + std::to_string(s.n));
        // Strided rows, as the layers' activations and weight blocks are read.
        const int ldx = s.k + 3, ldw = s.k + 5, ldy = s.n + 2;
        const auto x = wtest::random_floats(static_cast<std::size_t>(s.m) * ldx, 31 + s.k, 1.0f);
        const auto w = wtest::random_floats(static_cast<std::size_t>(s.n) * ldw, 32 + s.n, 0.5f);
        const auto y0 = wtest::random_floats(static_cast<std::size_t>(s.m) * ldy, 33, 1.0f);
        std::vector<float> y(y0.size(), -7.0f), acc = y0;
        whisper::f32_product_nt(s.m, s.n, s.k, x.data(), ldx, w.data(), ldw, y.data(), ldy, false);
        whisper::f32_product_nt(s.m, s.n, s.k, x.data(), ldx, w.data(), ldw, acc.data(), ldy, true);
        for (int i = 0; i < s.m; ++i) {
            for (int j = 0; j < s.n; ++j) {
                double want = 0, size = 0;
                for (int c = 0; c < s.k; ++c) {
                    const double p = double(x[static_cast<std::size_t>(i) * ldx + c]) * w[static_cast<std::size_t>(j) * ldw + c];
                    want += p;
                    size += std::fabs(p);
                }
                const std::size_t at = static_cast<std::size_t>(i) * ldy + j;
                ASSERT_NEAR(y[at], want, 1e-6 * (1 + size));
                ASSERT_NEAR(acc[at], want + y0[at], 1e-6 * (1 + size + std::fabs(y0[at])));
            }
            // Padding between rows is never written.
            for (int j = s.n; j < ldy; ++j) ASSERT_EQ(y[static_cast<std::size_t>(i) * ldy + j], -7.0f);
        }
        // Each row alone and each column alone give the same bits as the whole.
        for (int i = 0; i < s.m; ++i)
            for (int j = 0; j < s.n; ++j) {
                float one = 0;
                whisper::f32_product_nt(1, 1, s.k, x.data() + static_cast<std::size_t>(i) * ldx, ldx,
                                     w.data() + static_cast<std::size_t>(j) * ldw, ldw, &one, 1, false);
                ASSERT_EQ(one, y[static_cast<std::size_t>(i) * ldy + j]) << i << ", " << j;
            }
    }
}

}  // namespace
