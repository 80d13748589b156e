// The int8 kernels: every one the processor has must give the scalar
// kernel's exact integer sums, and the quantised layer must stay near float32.
#include "engine/whisper/int8_gemm.h"
#include "engine/whisper/nn_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace whisper;

namespace {

std::vector<float> random_floats(std::size_t n, unsigned seed, float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(Int8, QuantisationFollowsThePerRowRule) {
    // max |row| maps to 127, values round to nearest, a zero row keeps scale 1.
    const std::vector<float> w = {0.5f, -1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, -0.0079f};
    Int8Matrix q = quantize_rows(w.data(), 3, 3);
    EXPECT_EQ(q.rows_padded % 4, 0);
    EXPECT_EQ(q.cols_padded, 64);
    EXPECT_FLOAT_EQ(q.scale[0], 127.0f);
    EXPECT_EQ(q.q[0], 64);   // 63.5 rounds to even
    EXPECT_EQ(q.q[1], -127);
    EXPECT_EQ(q.q[2], 32);   // 31.75
    EXPECT_FLOAT_EQ(q.scale[1], 1.0f);
    EXPECT_EQ(q.q[64 + 0], 0);
    EXPECT_FLOAT_EQ(q.scale[2], 63.5f);
    EXPECT_EQ(q.q[128 + 0], 127);
    EXPECT_EQ(q.q[128 + 1], 64);  // 63.5 rounds to even
    EXPECT_EQ(q.q[128 + 2], -1);
    EXPECT_EQ(q.comp[0], 128 * (64 - 127 + 32));
    EXPECT_EQ(q.q[3], 0);  // padding
}

TEST(Int8, EveryAvailableKernelMatchesTheScalarOne) {
    // Odd sizes exercise row and column padding.
    const int M = 7, K = 131, N = 10;
    const auto x = random_floats(M * K, 1);
    const auto w = random_floats(N * K, 2, 0.1f);
    const Int8Matrix q = quantize_rows(w.data(), N, K);
    auto sums = [&](Int8Kernel k) {
        Int8Activations a;
        prepare_activations(a, M, q.cols_padded);
        quantize_activations(k, x.data(), M, K, q.cols_padded, a, 0, a.rows_padded);
        std::vector<std::int32_t> out;
        for (int i = 0; i < a.rows_padded; i += 4)
            for (int j = 0; j < q.rows_padded; j += 4) {
                std::int32_t acc[16];
                int8_tile(k, a, q, i, j, acc);
                for (int ii = 0; ii < 4; ++ii)
                    for (int jj = 0; jj < 4; ++jj)
                        if (i + ii < M && j + jj < N) out.push_back(acc[ii * 4 + jj]);
            }
        return out;
    };
    const auto want = sums(Int8Kernel::Scalar);
    for (Int8Kernel k : {Int8Kernel::Avx2, Int8Kernel::Avx512Vnni}) {
        if (!int8_kernel_supported(k)) {
            std::printf("kernel %s not available here\n", int8_kernel_name(k));
            continue;
        }
        EXPECT_EQ(sums(k), want) << int8_kernel_name(k);
    }
}

TEST(Int8, QuantisedLinearStaysNearFloat32) {
    const int M = 37, K = 200, N = 70;
    const auto x = random_floats(M * K, 3);
    ThreadPool pool(3);
    for (Int8Kernel k : {Int8Kernel::Scalar, Int8Kernel::Avx2, Int8Kernel::Avx512Vnni}) {
        if (!int8_kernel_supported(k)) continue;
        Linear f;
        f.out = N;
        f.in = K;
        f.w = random_floats(N * K, 4, 0.05f);
        f.bias = random_floats(N, 5);
        Linear q = f;
        q.quantize(k);
        EXPECT_TRUE(q.w.empty());
        std::vector<float> yf(M * N), yq(M * N, 1.0f);
        f.forward(x.data(), M, yf.data(), pool, false, true);
        q.forward(x.data(), M, yq.data(), pool, false, true);
        double err = 0, mag = 0;
        for (int i = 0; i < M * N; ++i) {
            err = std::max(err, double(std::fabs(yf[i] - yq[i])));
            mag = std::max(mag, double(std::fabs(yf[i])));
        }
        EXPECT_LT(err, 0.02 * mag) << int8_kernel_name(k);
        // Accumulating adds onto what is there.
        std::vector<float> acc(M * N, 1.0f);
        q.forward(x.data(), M, acc.data(), pool, true);
        std::vector<float> plain(M * N);
        q.forward(x.data(), M, plain.data(), pool);
        for (int i = 0; i < M * N; ++i) ASSERT_NEAR(acc[i], plain[i] + 1.0f, 1e-4);
    }
}

TEST(ThreadPoolTest, RunsEveryIndexOnceAndPassesErrorsBack) {
    ThreadPool pool(4);
    std::vector<std::atomic<int>> hits(1000);
    pool.parallel_for(1000, [&](int i) { hits[i]++; });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    EXPECT_THROW(pool.parallel_for(50, [](int i) { if (i == 17) throw std::runtime_error("x"); }),
                 std::runtime_error);
    // Still usable from several callers at once.
    std::atomic<long> sum{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] { for (int r = 0; r < 20; ++r) pool.parallel_for(100, [&](int i) { sum += i; }); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(sum.load(), 4L * 20 * 4950);
}

}  // namespace

namespace {

// Damaged weights must give an error or a harmless row, never an undefined
// float-to-int8 conversion: NaN or infinity is refused, and a row too small
// for a finite scale quantises to zeros.
TEST(Int8Quantize, NonFiniteAndSubnormalWeights) {
    const float nan_row[] = {0.5f, std::nanf(""), -0.25f};
    EXPECT_THROW(whisper::quantize_rows(nan_row, 1, 3), std::runtime_error);
    const float inf_row[] = {0.5f, INFINITY, -0.25f};
    EXPECT_THROW(whisper::quantize_rows(inf_row, 1, 3), std::runtime_error);

    const float tiny_row[] = {1e-40f, 0.0f, -1e-40f};
    const whisper::Int8Matrix m = whisper::quantize_rows(tiny_row, 1, 3);
    EXPECT_TRUE(std::isfinite(m.scale[0]));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.q[c], 0) << c;
}

}  // namespace
