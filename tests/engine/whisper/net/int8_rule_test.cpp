// The int8 layers against the quantisation rule itself, worked out here
// independently: each activation row and each weight row gets the scale
// 127 / max|row| in float32, values rint(v * scale) clipped to +-127, exact
// integer sums scaled back by both inverses. Network-sized products, where a
// whole-network comparison cannot be exact (some activation always sits on a
// rounding boundary), so every product is checked on the same float input.
#include "engine/whisper/int8_gemm.h"
#include "engine/whisper/nn_ops.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace whisper;

namespace {

const Int8Kernel kKernels[] = {Int8Kernel::Scalar, Int8Kernel::Avx2, Int8Kernel::Avx512Vnni};

// The rule for one row: its scale and values.
float rule_scale(const float* row, int n) {
    float amax = 0.0f;
    for (int c = 0; c < n; ++c) amax = std::max(amax, std::fabs(row[c]));
    const float sc = 127.0f / amax;
    return amax > 0.0f && std::isfinite(sc) ? sc : 1.0f;
}

int rule_value(float v, float sc) { return static_cast<int>(std::clamp(std::nearbyint(v * sc), -127.0f, 127.0f)); }

// Rows as a layer meets them: ordinary ones, a zero row, one of tiny values,
// one with a single outlier, one of values right on the rounding steps.
std::vector<float> activation_rows(int rows, int k, unsigned seed) {
    std::vector<float> x = wtest::random_floats(static_cast<std::size_t>(rows) * k, seed);
    auto row = [&](int r) { return x.data() + static_cast<std::size_t>(r % rows) * k; };
    std::fill(row(1), row(1) + k, 0.0f);
    for (int c = 0; c < k; ++c) row(2)[c] *= 1e-30f;
    row(3)[k / 2] = 900.0f;
    // Scale 1 and half of the values halfway between two steps: ties go to even.
    for (int c = 0; c < k; ++c) row(4)[c] = float(c % 253 - 126) + 0.5f * float(c % 2);
    row(4)[0] = 127.0f;
    return x;
}

TEST(Int8Rule, ActivationsAreQuantisedPerRowByTheRule) {
    // Every kernel's quantiser, on row widths of the network and odd ones, in
    // the form its products read (VNNI: shifted by 128), padding included.
    for (int k : {17, 64, 768, 3072}) {
        const int rows = 7, kp = (k + kInt8KGroup - 1) / kInt8KGroup * kInt8KGroup;
        const std::vector<float> x = activation_rows(rows, k, 40 + k);
        for (Int8Kernel kern : kKernels) {
            if (!int8_kernel_supported(kern)) continue;
            SCOPED_TRACE(std::string(int8_kernel_name(kern)) + " K " + std::to_string(k));
            const int shift = kern == Int8Kernel::Avx512Vnni ? 128 : 0;
            Int8Activations a;
            prepare_activations(a, rows, kp);
            // In two pieces, as a layer's tasks quantise them.
            quantize_activations(kern, x.data(), rows, k, kp, a, 0, 3);
            quantize_activations(kern, x.data(), rows, k, kp, a, 3, rows);
            for (int r = 0; r < rows; ++r) {
                const float* row = x.data() + static_cast<std::size_t>(r) * k;
                const float sc = rule_scale(row, k);
                ASSERT_EQ(a.scale[r], sc) << "row " << r;
                for (int c = 0; c < kp; ++c) {
                    const int want = c < k ? rule_value(row[c], sc) : 0;
                    const std::uint8_t raw = a.data[static_cast<std::size_t>(r) * kp + c];
                    const int got = shift ? int(raw) - 128 : int(static_cast<std::int8_t>(raw));
                    ASSERT_EQ(got, want) << "row " << r << " column " << c;
                }
            }
        }
    }
}

struct Shape {
    int m, k, n;
};

TEST(Int8Rule, LayersAtNetworkSizesGiveTheRulesProducts) {
    // A window's encoder products (rows past the 96-row tile and the
    // 32-row quantising tasks), a five-hypothesis step's products and a
    // vocabulary-like one. The integer sums are exact, so the only slack is
    // float32 scaling: well under one integer step of any output.
    const Shape shapes[] = {{150, 768, 2304}, {150, 3072, 768}, {150, 768, 3072}, {5, 768, 768}, {5, 768, 1024},
                            {1, 768, 4000},   {97, 100, 33}};
    ThreadPool pool(3);
    for (const Shape& s : shapes) {
        SCOPED_TRACE("M " + std::to_string(s.m) + " K " + std::to_string(s.k) + " N " + std::to_string(s.n));
        const std::vector<float> x = activation_rows(s.m, s.k, 7 + s.k);
        Linear base;
        base.out = s.n;
        base.in = s.k;
        base.w = wtest::random_floats(static_cast<std::size_t>(s.n) * s.k, 8 + s.n, 0.05f);
        base.w[5] = 0.4f;  // an outlier weight row
        base.bias = wtest::random_floats(s.n, 9 + s.n);

        std::vector<int> qx(x.size()), qw(base.w.size());
        std::vector<double> inv_x(s.m), inv_w(s.n);
        for (int r = 0; r < s.m; ++r) {
            const float* row = x.data() + static_cast<std::size_t>(r) * s.k;
            const float sc = rule_scale(row, s.k);
            inv_x[r] = 1.0f / sc;
            for (int c = 0; c < s.k; ++c) qx[static_cast<std::size_t>(r) * s.k + c] = rule_value(row[c], sc);
        }
        for (int j = 0; j < s.n; ++j) {
            const float* row = base.w.data() + static_cast<std::size_t>(j) * s.k;
            const float sc = rule_scale(row, s.k);
            inv_w[j] = 1.0f / sc;
            for (int c = 0; c < s.k; ++c) qw[static_cast<std::size_t>(j) * s.k + c] = rule_value(row[c], sc);
        }
        std::vector<double> want(static_cast<std::size_t>(s.m) * s.n), step(want.size());
        for (int r = 0; r < s.m; ++r)
            for (int j = 0; j < s.n; ++j) {
                const int* a = qx.data() + static_cast<std::size_t>(r) * s.k;
                const int* b = qw.data() + static_cast<std::size_t>(j) * s.k;
                std::int64_t sum = 0;
                for (int c = 0; c < s.k; ++c) sum += a[c] * b[c];
                const std::size_t i = static_cast<std::size_t>(r) * s.n + j;
                step[i] = inv_x[r] * inv_w[j];
                want[i] = double(sum) * step[i] + base.bias[j];
            }

        for (Int8Kernel kern : kKernels) {
            if (!int8_kernel_supported(kern)) continue;
            Linear l = base;
            l.quantize(kern);
            std::vector<float> y(want.size());
            l.forward(x.data(), s.m, y.data(), pool);
            for (std::size_t i = 0; i < y.size(); ++i) {
                // float32 rounding of the sum, the two scalings and the bias:
                // for ordinary rows a tenth of one integer step or less.
                const double slack = 4e-7 * (std::fabs(want[i]) + std::fabs(base.bias[i % s.n]));
                ASSERT_NEAR(y[i], want[i], slack) << int8_kernel_name(kern) << " row " << i / s.n << " column " << i % s.n
                                                  << " (one step " << step[i] << ")";
            }
        }
    }
}

}  // namespace
