// int8 products split by whole rows, and the fused forms the encoder chains
// (norm straight into int8, fc1's rows handed to fc2 only in int8): each must
// give exactly the bits of the plain step-by-step product, whatever the
// kernel, the thread count or the split.
#include "engine/whisper/int8_rows.h"
#include "engine/whisper/nn_ops.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace whisper;

namespace {

using wtest::random_floats;

Linear random_layer(int out, int in, unsigned seed, Int8Kernel k) {
    Linear l;
    l.out = out;
    l.in = in;
    l.w = random_floats(static_cast<std::size_t>(out) * in, seed, 0.1f);
    l.bias = random_floats(out, seed + 1);
    l.quantize(k);
    return l;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

std::vector<Int8Kernel> kernels() {
    std::vector<Int8Kernel> ks;
    for (Int8Kernel k : {Int8Kernel::Scalar, Int8Kernel::Avx2, Int8Kernel::Avx512Vnni})
        if (int8_kernel_supported(k)) ks.push_back(k);
    return ks;
}

TEST(Int8Rows, WholeRowTasksGiveTheBitsOfRowsTakenOneByOne) {
    // A row alone is one small product split by columns; many rows take
    // whole-row tasks. Plain, accumulated and GELU outputs agree bit for bit,
    // on any thread count, for remainders of the 6-row tile, of the 96-row
    // chunk and of the 16-column block, and match the scalar kernel's.
    struct Shape {
        int m, k, n;
    };
    ThreadPool one(1), three(3), many(13);
    for (const Shape s : {Shape{131, 200, 130}, Shape{97, 771, 70}, Shape{800, 64, 33}}) {
        SCOPED_TRACE("M " + std::to_string(s.m) + " K " + std::to_string(s.k) + " N " + std::to_string(s.n));
        const auto x = random_floats(static_cast<std::size_t>(s.m) * s.k, 21 + s.k);
        std::vector<float> scalar;
        for (Int8Kernel k : kernels()) {
            const Linear l = random_layer(s.n, s.k, 22 + s.n, k);
            ASSERT_TRUE(int8_rows_split(l.q, s.m, one.size()));
            ASSERT_FALSE(int8_rows_split(l.q, 1, one.size()));
            auto outputs = [&](ThreadPool& pool, bool by_row) {
                std::vector<float> y(static_cast<std::size_t>(s.m) * s.n), acc(y.size(), 0.5f), g(y.size());
                for (int r0 = 0; r0 < s.m; r0 += by_row ? 1 : s.m) {
                    const int n = by_row ? 1 : s.m;
                    const std::size_t xo = static_cast<std::size_t>(r0) * s.k, yo = static_cast<std::size_t>(r0) * s.n;
                    l.forward(x.data() + xo, n, y.data() + yo, pool);
                    l.forward(x.data() + xo, n, acc.data() + yo, pool, true);
                    l.forward(x.data() + xo, n, g.data() + yo, pool, false, true);
                }
                y.insert(y.end(), acc.begin(), acc.end());
                y.insert(y.end(), g.begin(), g.end());
                return y;
            };
            const auto want = outputs(one, true);
            for (ThreadPool* pool : {&one, &three, &many})
                EXPECT_TRUE(same_bits(outputs(*pool, false), want)) << int8_kernel_name(k) << ", " << pool->size();
            if (scalar.empty()) scalar = want;
            EXPECT_TRUE(same_bits(want, scalar)) << int8_kernel_name(k) << " against the scalar kernel";
        }
    }
}

TEST(Int8Rows, FusedNormAndHandOnMatchTheStepByStepFeedForward) {
    // norm -> fc1 + GELU -> fc2 accumulated onto x, once through float rows
    // and once with the norm quantising its rows and fc1 handing int8 rows to
    // fc2. Many rows take the whole-row tasks (several chunks each on one
    // thread), few the split with a pass of its own.
    const int D = 72, F = 200;
    LayerNorm ln;
    ln.gamma = random_floats(D, 31);
    ln.beta = random_floats(D, 32, 0.1f);
    ThreadPool one(1), three(3);
    for (int rows : {800, 10}) {
        for (Int8Kernel k : kernels()) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + int8_kernel_name(k));
            const Linear fc1 = random_layer(F, D, 33, k), fc2 = random_layer(D, F, 35, k);
            const auto x0 = random_floats(static_cast<std::size_t>(rows) * D, 37);
            std::vector<float> want = x0, h(x0.size()), big(static_cast<std::size_t>(rows) * F);
            ln.forward(want.data(), rows, D, h.data());
            fc1.forward(h.data(), rows, big.data(), one, false, true);
            fc2.forward(big.data(), rows, want.data(), one, true);
            for (ThreadPool* pool : {&one, &three}) {
                std::vector<float> x = x0, kept(big.size());
                Int8Activations qa, qf, qf2;
                layer_norm_quantized(ln, x.data(), rows, D, k, fc1.q.cols_padded, qa, *pool);
                prepare_activations(qf, rows, fc2.q.cols_padded);
                fc1.forward(qa, nullptr, *pool, false, true, &qf);
                // With an output as well, the float rows are the plain product's.
                prepare_activations(qf2, rows, fc2.q.cols_padded);
                fc1.forward(qa, kept.data(), *pool, false, true, &qf2);
                EXPECT_TRUE(same_bits(kept, big));
                EXPECT_EQ(qf.data, qf2.data);
                fc2.forward(qf, x.data(), *pool, true);
                EXPECT_TRUE(same_bits(x, want)) << pool->size() << " threads";
            }
        }
    }
}

TEST(Int8Rows, AProductWithNowhereToGoIsRefused) {
    ThreadPool pool(2);
    const Linear l = random_layer(20, 8, 41, Int8Kernel::Scalar);
    const auto x = random_floats(100 * 8, 42);
    Int8Activations a;
    prepare_activations(a, 100, l.q.cols_padded);
    quantize_activations(Int8Kernel::Scalar, x.data(), 100, 8, l.q.cols_padded, a, 0, 100);
    EXPECT_THROW(l.forward(a, nullptr, pool), std::logic_error);
    Linear f;  // float32 weights take float rows only
    f.out = 20;
    f.in = 8;
    f.w.assign(160, 0.5f);
    std::vector<float> y(100 * 20);
    EXPECT_THROW(f.forward(a, y.data(), pool), std::logic_error);
}

}  // namespace
