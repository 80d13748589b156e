// The int8 kernels: every one the processor has must give the scalar
// kernel's exact integer sums, and the quantised layer must stay near float32.
#include "engine/whisper/int8_gemm.h"
#include "engine/whisper/nn_ops.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace whisper;

namespace {

using wtest::random_floats;

TEST(Int8, QuantisationFollowsThePerRowRule) {
    // max |row| maps to 127, values round to nearest, a zero row keeps scale 1.
    const std::vector<float> w = {0.5f, -1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, -0.0079f};
    Int8Matrix q = quantize_rows(w.data(), 3, 3);
    EXPECT_EQ(q.rows_padded, 16);
    EXPECT_EQ(q.cols_padded, 4);
    EXPECT_FLOAT_EQ(q.scale[0], 127.0f);
    EXPECT_EQ(q.value(0, 0), 64);   // 63.5 rounds to even
    EXPECT_EQ(q.value(0, 1), -127);
    EXPECT_EQ(q.value(0, 2), 32);   // 31.75
    EXPECT_FLOAT_EQ(q.scale[1], 1.0f);
    EXPECT_EQ(q.value(1, 0), 0);
    EXPECT_FLOAT_EQ(q.scale[2], 63.5f);
    EXPECT_EQ(q.value(2, 0), 127);
    EXPECT_EQ(q.value(2, 1), 64);  // 63.5 rounds to even
    EXPECT_EQ(q.value(2, 2), -1);
    EXPECT_EQ(q.comp[0], 128 * (64 - 127 + 32));
    EXPECT_EQ(q.value(0, 3), 0);  // padding column
    EXPECT_EQ(q.value(5, 1), 0);  // padding row
    EXPECT_FLOAT_EQ(q.scale[5], 1.0f);
}

TEST(Int8, PackedLayoutHoldsEveryValueOnce) {
    // Row r, column c of a 37 x 10 matrix lands where value(r, c) reads it,
    // and nothing else is written: the padding stays zero.
    const int N = 37, K = 10;
    std::vector<float> w(N * K);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < K; ++c) w[r * K + c] = r == 0 && c == 0 ? 100.0f : float((r * K + c) % 100);
    const Int8Matrix q = quantize_rows(w.data(), N, K);
    ASSERT_EQ(q.rows_padded, 48);
    ASSERT_EQ(q.cols_padded, 12);
    std::vector<int> seen(q.q.size(), 0);
    for (int r = 0; r < q.rows_padded; ++r)
        for (int c = 0; c < q.cols_padded; ++c) {
            ++seen[q.index(r, c)];
            const int want = r < N && c < K ? int(std::nearbyint(w[r * K + c] * q.scale[r])) : 0;
            ASSERT_EQ(q.value(r, c), want) << r << "," << c;
        }
    for (int s : seen) ASSERT_EQ(s, 1);
    // An embedding row read back from the packed form.
    Linear l;
    l.out = N;
    l.in = K;
    l.w = w;
    l.quantize(Int8Kernel::Scalar);
    std::vector<float> row(K);
    l.row(13, row.data());
    for (int c = 0; c < K; ++c) EXPECT_NEAR(row[c], w[13 * K + c], 0.5f / q.scale[13] + 1e-6f) << c;
}

struct GemmShape {
    int m, k, n;
};

// Shapes where a packed kernel breaks: K not a multiple of the 4-value group,
// N not a multiple of the 16-column block or of the 4-block panel, every row
// count of the 6-row tile and its remainders, and the sizes of the network.
const GemmShape kShapes[] = {
    {1, 1, 1},     {1, 3, 16},   {2, 5, 17},    {3, 131, 10},  {4, 64, 15},  {5, 768, 80},
    {6, 130, 65},  {7, 131, 10}, {7, 257, 129}, {8, 12, 33},   {13, 6, 200}, {5, 3072, 48},
    {1, 768, 51},  {100, 771, 70},
};

// Integer sums per kernel, for all real rows and columns.
std::vector<std::int32_t> sums_of(Int8Kernel k, const Int8Matrix& q, const std::vector<float>& x, const GemmShape& s) {
    Int8Activations a;
    prepare_activations(a, s.m, q.cols_padded);
    quantize_activations(k, x.data(), s.m, s.k, q.cols_padded, a, 0, s.m);
    const int blocks = q.rows_padded / kInt8ColBlock;
    std::vector<std::int32_t> all(static_cast<std::size_t>(s.m) * q.rows_padded, -1);
    // Split into uneven pieces, as the layer's tasks do.
    const int mh = s.m / 2, bh = blocks / 3;
    for (auto [m0, m1] : {std::pair{0, mh}, std::pair{mh, s.m}})
        for (auto [b0, b1] : {std::pair{0, bh}, std::pair{bh, blocks}})
            if (m0 < m1 && b0 < b1)
                int8_sums(k, a, q, m0, m1, b0, b1,
                          all.data() + static_cast<std::size_t>(m0) * q.rows_padded + b0 * kInt8ColBlock,
                          q.rows_padded);
    std::vector<std::int32_t> out;
    for (int i = 0; i < s.m; ++i)
        for (int j = 0; j < s.n; ++j) out.push_back(all[static_cast<std::size_t>(i) * q.rows_padded + j]);
    return out;
}

TEST(Int8, EveryAvailableKernelMatchesTheScalarOne) {
    for (const GemmShape& s : kShapes) {
        SCOPED_TRACE("M " + std::to_string(s.m) + " K " + std::to_string(s.k) + " N " + std::to_string(s.n));
        const auto x = random_floats(static_cast<std::size_t>(s.m) * s.k, 1 + s.k);
        const auto w = random_floats(static_cast<std::size_t>(s.n) * s.k, 2 + s.n, 0.1f);
        const Int8Matrix q = quantize_rows(w.data(), s.n, s.k);
        const auto want = sums_of(Int8Kernel::Scalar, q, x, s);
        // The scalar kernel itself against a plain dot product of the quantised values.
        Int8Activations a;
        prepare_activations(a, s.m, q.cols_padded);
        quantize_activations(Int8Kernel::Scalar, x.data(), s.m, s.k, q.cols_padded, a, 0, s.m);
        for (int i = 0; i < s.m; ++i)
            for (int j = 0; j < s.n; ++j) {
                std::int32_t d = 0;
                for (int c = 0; c < s.k; ++c)
                    d += static_cast<std::int8_t>(a.data[static_cast<std::size_t>(i) * q.cols_padded + c]) * q.value(j, c);
                ASSERT_EQ(want[static_cast<std::size_t>(i) * s.n + j], d) << i << "," << j;
            }
        for (Int8Kernel k : {Int8Kernel::Avx2, Int8Kernel::Avx512Vnni}) {
            if (!int8_kernel_supported(k)) {
                std::printf("kernel %s not available here\n", int8_kernel_name(k));
                continue;
            }
            EXPECT_EQ(sums_of(k, q, x, s), want) << int8_kernel_name(k);
        }
    }
}

TEST(Int8, EveryKernelGivesTheSameLayerOutputBits) {
    // Scaling, bias, accumulation and GELU too: a layer gives the same floats
    // whichever kernel the machine picks, for every edge shape, on 1 or 3 threads.
    ThreadPool one(1), three(3);
    for (const GemmShape& s : kShapes) {
        SCOPED_TRACE("M " + std::to_string(s.m) + " K " + std::to_string(s.k) + " N " + std::to_string(s.n));
        const auto x = random_floats(static_cast<std::size_t>(s.m) * s.k, 11 + s.k);
        Linear base;
        base.out = s.n;
        base.in = s.k;
        base.w = random_floats(static_cast<std::size_t>(s.n) * s.k, 12 + s.n, 0.1f);
        base.bias = random_floats(s.n, 13);
        auto outputs = [&](Int8Kernel k, ThreadPool& pool) {
            Linear l = base;
            l.quantize(k);
            std::vector<float> y(static_cast<std::size_t>(s.m) * s.n), acc(y.size(), 0.5f), g(y.size());
            l.forward(x.data(), s.m, y.data(), pool);
            l.forward(x.data(), s.m, acc.data(), pool, true);
            l.forward(x.data(), s.m, g.data(), pool, false, true);
            y.insert(y.end(), acc.begin(), acc.end());
            y.insert(y.end(), g.begin(), g.end());
            return y;
        };
        const auto want = outputs(Int8Kernel::Scalar, one);
        for (Int8Kernel k : {Int8Kernel::Scalar, Int8Kernel::Avx2, Int8Kernel::Avx512Vnni}) {
            if (!int8_kernel_supported(k)) continue;
            const auto got = outputs(k, three);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * got.size()), 0) << int8_kernel_name(k);
        }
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

namespace {

// The layers' GELU (a vector erf where the processor has one) against erf in
// double precision: close relative to the value itself, also in the negative
// tail where 1 + erf is tiny, and on every length's remainder.
TEST(Gelu, MatchesTheErfDefinition) {
    std::vector<float> x;
    for (float v = -12.0f; v <= 12.0f; v += 0.00137f) x.push_back(v);
    for (float v : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-3f, 30.0f, -30.0f, 1e6f, -1e6f, 3.4e38f}) x.push_back(v);
    for (std::size_t n : {x.size(), std::size_t(1), std::size_t(15), std::size_t(17)}) {
        std::vector<float> y(x.begin(), x.begin() + n);
        whisper::gelu_inplace(y.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = x[i];
            const double want = 0.5 * v * std::erfc(-v / std::sqrt(2.0));
            ASSERT_NEAR(y[i], want, 2e-6 * std::fabs(want) + 1e-37) << "x " << v;
        }
    }
    // Not-a-number stays so; +inf stays +inf.
    float special[3] = {std::nanf(""), INFINITY, -INFINITY};
    whisper::gelu_inplace(special, 3);
    EXPECT_TRUE(std::isnan(special[0]));
    EXPECT_EQ(special[1], INFINITY);
}

}  // namespace
