// Layer norm against its definition in long double, including rows whose
// mean dwarfs their spread and widths that leave a tail after the parts.
#include "engine/whisper/nn_ops.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace whisper;

namespace {

TEST(LayerNormTest, MatchesTheDefinitionForEveryWidth) {
    for (int d : {1, 7, 8, 9, 72, 770}) {
        for (float offset : {0.0f, 1000.0f}) {
            SCOPED_TRACE("d " + std::to_string(d) + ", offset " + std::to_string(offset));
            LayerNorm ln;
            ln.gamma = wtest::random_floats(d, 51);
            ln.beta = wtest::random_floats(d, 52, 0.1f);
            const int rows = 3;
            auto x = wtest::random_floats(static_cast<std::size_t>(rows) * d, 53 + d);
            for (float& v : x) v += offset;
            std::vector<float> y(x.size());
            ln.forward(x.data(), rows, d, y.data());
            for (int r = 0; r < rows; ++r) {
                const float* xr = x.data() + static_cast<std::size_t>(r) * d;
                long double mean = 0, var = 0;
                for (int i = 0; i < d; ++i) mean += xr[i];
                mean /= d;
                for (int i = 0; i < d; ++i) var += (xr[i] - mean) * (xr[i] - mean);
                var /= d;
                const long double inv = 1 / std::sqrt(var + ln.eps);
                for (int i = 0; i < d; ++i) {
                    const double want = double((xr[i] - mean) * inv * ln.gamma[i] + ln.beta[i]);
                    // float rounding of x - mean dominates when the offset is large.
                    const double tol = 1e-5 * (1 + std::fabs(want)) + (offset > 0 ? 1e-4 * inv * std::fabs(ln.gamma[i]) : 0);
                    ASSERT_NEAR(y[static_cast<std::size_t>(r) * d + i], want, tol) << r << "," << i;
                }
                // A row normed alone gives the same bits.
                std::vector<float> alone(d);
                ln.forward(xr, 1, d, alone.data());
                EXPECT_EQ(std::memcmp(alone.data(), y.data() + static_cast<std::size_t>(r) * d, sizeof(float) * d), 0);
            }
        }
    }
}

}  // namespace
