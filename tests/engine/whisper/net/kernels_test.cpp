// The vectorised softmax and the few-query attention path against the plain
// ones, and float32 linear layers however their work is split.
#include "engine/whisper/nn_ops.h"
#include "engine/whisper/softmax.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace {

TEST(Linear, Float32GivesTheSameBitsOnAnyThreadCount) {
    // Decoding steps (a few rows) split their columns by the weight bytes each
    // task streams, many rows split rows and columns. Plain, accumulated and
    // with GELU, the floats are the same on 1 to 8 threads and near a
    // double-precision product.
    struct Shape {
        int m, k, n;
    };
    const Shape shapes[] = {{1, 768, 768}, {5, 768, 768}, {5, 768, 3072}, {5, 3072, 768},
                            {4, 384, 5003}, {3, 20, 51},  {60, 384, 768}, {300, 96, 200}};
    whisper::use_single_threaded_blas();
    std::vector<std::unique_ptr<whisper::ThreadPool>> pools;
    for (int t : {1, 2, 3, 8}) pools.push_back(std::make_unique<whisper::ThreadPool>(t));
    for (const Shape& s : shapes) {
        SCOPED_TRACE("M " + std::to_string(s.m) + " K " + std::to_string(s.k) + " N " + std::to_string(s.n));
        const std::size_t ny = static_cast<std::size_t>(s.m) * s.n;
        const auto x = wtest::random_floats(static_cast<std::size_t>(s.m) * s.k, 21 + s.k, 1.0f);
        whisper::Linear l;
        l.out = s.n;
        l.in = s.k;
        l.w = wtest::random_floats(static_cast<std::size_t>(s.n) * s.k, 22 + s.n, 0.05f);
        l.bias = wtest::random_floats(s.n, 23, 1.0f);

        std::vector<float> want_y, want_acc, want_g;
        for (const auto& pool : pools) {
            SCOPED_TRACE("threads " + std::to_string(pool->size()));
            std::vector<float> y(ny), acc(ny, 0.5f), g(ny);
            l.forward(x.data(), s.m, y.data(), *pool);
            l.forward(x.data(), s.m, acc.data(), *pool, true);
            l.forward(x.data(), s.m, g.data(), *pool, false, true);
            if (want_y.empty()) {
                for (int i = 0; i < s.m; ++i)
                    for (int j = 0; j < s.n; j += 7) {
                        double want = l.bias[j];
                        for (int c = 0; c < s.k; ++c)
                            want += double(x[static_cast<std::size_t>(i) * s.k + c]) * l.w[static_cast<std::size_t>(j) * s.k + c];
                        const std::size_t at = static_cast<std::size_t>(i) * s.n + j;
                        ASSERT_NEAR(y[at], want, 1e-4 * (1 + std::fabs(want)));
                        ASSERT_NEAR(acc[at], want + 0.5, 1e-4 * (1 + std::fabs(want)));
                    }
                want_y = y, want_acc = acc, want_g = g;
                whisper::gelu_inplace(y.data(), ny);
                EXPECT_EQ(y, g);
                continue;
            }
            EXPECT_EQ(std::memcmp(y.data(), want_y.data(), sizeof(float) * ny), 0);
            EXPECT_EQ(std::memcmp(acc.data(), want_acc.data(), sizeof(float) * ny), 0);
            EXPECT_EQ(std::memcmp(g.data(), want_g.data(), sizeof(float) * ny), 0);
        }
    }
}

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

namespace {

using whisper::HeadMajorKV;

std::vector<float> normal(std::mt19937& rng, std::size_t n, float scale = 1.0f) {
    std::normal_distribution<float> dist(0.0f, scale);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// The decoder's cross-attention source, laid out per head (blocks of 32
// transposed keys, float16 when asked), must give what the plain GEMM path
// gives on the original rows: for every number of queries up to and past
// one group, key counts around the block size, and heads of 64 (vector
// kernels) or of another size (plain loops).
TEST(Attention, HeadMajorSourceMatchesTheGemmPath) {
    std::mt19937 rng(11);
    whisper::ThreadPool pool(3);
    for (int hd : {64, 8}) {
        const int heads = 3, D = heads * hd, ldq = D + 3;
        for (int n : {1, 31, 32, 33, 300, 1500}) {
            // Keys and values side by side in rows, as the encoder's projection writes them.
            const std::vector<float> kv = normal(rng, static_cast<std::size_t>(n) * 2 * D);
            for (bool half : {false, true}) {
                const HeadMajorKV src(kv.data(), 2 * D, kv.data() + D, 2 * D, n, heads, hd, half, pool);
                EXPECT_EQ(src.half(), half && whisper::fast_attention_kernels(hd));
                for (int m : {1, 3, 5, 8, 9, 17}) {
                    const std::vector<float> q = normal(rng, static_cast<std::size_t>(m) * ldq);
                    std::vector<float> got(static_cast<std::size_t>(m) * D, -1.0f), want(got.size(), -2.0f);
                    src.attend(q.data(), ldq, m, got.data(), D, pool);
                    for (int h = 0; h < heads; ++h)
                        whisper::attention_head_gemm(q.data() + h * hd, ldq, kv.data() + h * hd, 2 * D,
                                                     kv.data() + D + h * hd, 2 * D, want.data() + h * hd, D, m, n,
                                                     hd, -1);
                    // float16 keeps 11 significant bits of each key and value.
                    const double tol = src.half() ? 4e-3 : 1e-5;
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_NEAR(got[i], want[i], tol) << "hd " << hd << " n " << n << " m " << m << " half "
                                                          << half << " at " << i;
                }
            }
        }
    }
}

// A step's cross-attention splits the keys of each head into parts when the
// heads alone are too few tasks; the split must follow the shape, not the
// pool: the same queries give the same bits on 1, 3 and 8 threads (a window
// of `small`: 12 heads of 64, 1500 keys; the beams of a step and a prompt).
TEST(Attention, HeadMajorSourceGivesTheSameBitsOnAnyThreadCount) {
    std::mt19937 rng(14);
    const int hd = 64, heads = 12, D = heads * hd, n = 1500;
    const std::vector<float> kv = normal(rng, static_cast<std::size_t>(n) * 2 * D);
    whisper::ThreadPool one(1), three(3), eight(8);
    for (bool half : {false, true}) {
        const HeadMajorKV src(kv.data(), 2 * D, kv.data() + D, 2 * D, n, heads, hd, half, one);
        for (int m : {1, 5, 17}) {
            const std::vector<float> q = normal(rng, static_cast<std::size_t>(m) * D);
            std::vector<float> want(static_cast<std::size_t>(m) * D);
            src.attend(q.data(), D, m, want.data(), D, one);
            for (whisper::ThreadPool* pool : {&three, &eight}) {
                std::vector<float> got(want.size(), -1.0f);
                src.attend(q.data(), D, m, got.data(), D, *pool);
                ASSERT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * got.size()))
                    << "half " << half << " m " << m << " threads " << pool->size();
            }
        }
    }
}

// A value float16 cannot hold keeps the source in float32 (no infinities).
TEST(Attention, HeadMajorSourceOutsideFloat16RangeStaysFloat32) {
    std::mt19937 rng(12);
    whisper::ThreadPool pool(2);
    const int hd = 64, heads = 2, D = heads * hd, n = 40;
    std::vector<float> kv = normal(rng, static_cast<std::size_t>(n) * 2 * D, 0.01f);
    kv[5 * 2 * D + D + 70] = 1e6f;  // one value of head 1
    const HeadMajorKV src(kv.data(), 2 * D, kv.data() + D, 2 * D, n, heads, hd, true, pool);
    EXPECT_FALSE(src.half());
    const std::vector<float> q = normal(rng, D);
    std::vector<float> got(D), want(D);
    src.attend(q.data(), D, 1, got.data(), D, pool);
    for (int h = 0; h < heads; ++h)
        whisper::attention_head_gemm(q.data() + h * hd, D, kv.data() + h * hd, 2 * D, kv.data() + D + h * hd, 2 * D,
                                     want.data() + h * hd, D, 1, n, hd, -1);
    for (int i = 0; i < D; ++i) ASSERT_NEAR(got[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << i;
}

// The float16 range check sees every key and value wherever it lies (any head,
// the first row, the last row of a partial block of keys), and a value just
// inside the range keeps float16.
TEST(Attention, HeadMajorSourceRangeCheckCoversEveryPosition) {
    whisper::ThreadPool pool(3);
    const int hd = 64, heads = 3, D = heads * hd, n = 300;  // 300 = 9 blocks of 32 and 12 keys
    struct Case {
        int row, col;  // col < D: a key; D and up: a value
        float value;
        bool half;
    } cases[] = {
        {0, 0, 1e6f, false},           {n - 1, D - 1, -7e4f, false}, {n - 1, 2 * D - 1, 7e4f, false},
        {150, D + 64 + 3, -1e6f, false}, {299, 130, 6e4f, true},     {0, 2 * D - 1, -6e4f, true},
    };
    std::mt19937 rng(14);
    for (const Case& c : cases) {
        std::vector<float> kv = normal(rng, static_cast<std::size_t>(n) * 2 * D, 0.01f);
        kv[static_cast<std::size_t>(c.row) * 2 * D + c.col] = c.value;
        const HeadMajorKV src(kv.data(), 2 * D, kv.data() + D, 2 * D, n, heads, hd, true, pool);
        EXPECT_EQ(src.half(), c.half && whisper::fast_attention_kernels(hd)) << c.row << " " << c.col;
        const std::vector<float> q = normal(rng, static_cast<std::size_t>(2) * D, 0.01f);
        std::vector<float> got(2 * D), want(2 * D);
        src.attend(q.data(), D, 2, got.data(), D, pool);
        for (int h = 0; h < heads; ++h)
            whisper::attention_head_gemm(q.data() + h * hd, D, kv.data() + h * hd, 2 * D, kv.data() + D + h * hd,
                                         2 * D, want.data() + h * hd, D, 2, n, hd, -1);
        const double rel = src.half() ? 4e-3 : 1e-5;
        for (int i = 0; i < 2 * D; ++i)
            ASSERT_NEAR(got[i], want[i], rel * (1 + std::fabs(want[i]))) << c.row << " " << c.col << " at " << i;
    }
}

// Self-attention reads a hypothesis's keys through a table of scattered rows
// [k | v]; with causal masks, shared rows and repeated rows it must equal the
// GEMM path on the same keys gathered in order.
TEST(Attention, ScatteredRowsMatchTheGemmPath) {
    std::mt19937 rng(13);
    for (int hd : {64, 8}) {
        const int D = 2 * hd, width = 2 * D;
        const int pool_rows = 50;
        const std::vector<float> store = normal(rng, static_cast<std::size_t>(pool_rows) * width);
        for (int m : {1, 2, 4, 5, 8, 12}) {
            for (int nk : {m, m + 1, 40}) {
                std::vector<const float*> rows(nk);
                std::vector<float> k(static_cast<std::size_t>(nk) * hd), v(k.size());
                for (int t = 0; t < nk; ++t) {
                    const int r = static_cast<int>(rng() % pool_rows);  // repeats allowed
                    rows[t] = store.data() + static_cast<std::size_t>(r) * width;
                    for (int c = 0; c < hd; ++c) {
                        k[static_cast<std::size_t>(t) * hd + c] = rows[t][hd + c];      // head 1's keys
                        v[static_cast<std::size_t>(t) * hd + c] = rows[t][D + hd + c];  // and values
                    }
                }
                const std::vector<float> q = normal(rng, static_cast<std::size_t>(m) * D);
                for (int causal : {-1, nk - m}) {
                    std::vector<float> got(static_cast<std::size_t>(m) * D, 0.0f), want(got.size(), 0.0f);
                    whisper::attention_head_rows(q.data() + hd, D, m, rows.data(), hd, D + hd, nk, hd, causal,
                                                 got.data() + hd, D);
                    whisper::attention_head_gemm(q.data() + hd, D, k.data(), hd, v.data(), hd, want.data() + hd, D,
                                                 m, nk, hd, causal);
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_NEAR(got[i], want[i], 1e-5) << "hd " << hd << " m " << m << " nk " << nk
                                                           << " causal " << causal;
                }
            }
        }
    }
}


// A step's hypotheses share the rows of their common history and each has
// rows of its own after it; attending to all of them together must give every
// hypothesis the very bits it gets alone.
TEST(Attention, HypothesesTogetherGiveTheBitsOfEachAlone) {
    std::mt19937 rng(29);
    for (int hd : {64, 8}) {
        const int D = 2 * hd, width = 2 * D;
        const int pool_rows = 300;
        const std::vector<float> store = normal(rng, static_cast<std::size_t>(pool_rows) * width);
        std::vector<std::uint16_t> half_store(store.size());
        const bool half = whisper::fast_attention_kernels(hd);
        if (half)
            for (int r = 0; r < pool_rows; ++r)
                whisper::store_half_row(store.data() + static_cast<std::size_t>(r) * width,
                                        half_store.data() + static_cast<std::size_t>(r) * width, width);
        for (int m : {1, 2, 5, 6, 7, 10}) {
            for (int nk : {1, 9, 230}) {
                for (int shared : {0, nk / 2, nk - 1}) {
                    // Every list starts with the same `shared` rows; the rest
                    // (the query's own new row last) differ from list to list.
                    std::vector<std::vector<int>> ids(static_cast<std::size_t>(m), std::vector<int>(nk));
                    for (int t = 0; t < nk; ++t) {
                        const int common = static_cast<int>(rng() % pool_rows);
                        for (auto& list : ids) list[t] = t < shared ? common : static_cast<int>(rng() % pool_rows);
                    }
                    const std::vector<float> q = normal(rng, static_cast<std::size_t>(m) * D);
                    SCOPED_TRACE("hd " + std::to_string(hd) + " m " + std::to_string(m) + " nk " + std::to_string(nk) +
                                 " shared " + std::to_string(shared));
                    auto check = [&](const auto* base) {
                        using T = std::remove_cv_t<std::remove_pointer_t<decltype(base)>>;
                        std::vector<std::vector<const T*>> lists(static_cast<std::size_t>(m), std::vector<const T*>(nk));
                        std::vector<const T* const*> heads;
                        for (int i = 0; i < m; ++i) {
                            for (int t = 0; t < nk; ++t)
                                lists[i][t] = base + static_cast<std::size_t>(ids[i][t]) * width;
                            heads.push_back(lists[i].data());
                        }
                        // Only the first list need hold the shared rows.
                        auto given = lists;
                        for (int i = 1; i < m; ++i) {
                            std::fill(given[i].begin(), given[i].begin() + shared, nullptr);
                            heads[i] = given[i].data();
                        }
                        heads[0] = given[0].data();
                        std::vector<float> got(static_cast<std::size_t>(m) * D, 0.0f), want(got.size(), 0.0f);
                        whisper::attention_hypotheses_rows(q.data() + hd, D, m, heads.data(), shared, hd, D + hd, nk, hd,
                                                           got.data() + hd, D);
                        for (int i = 0; i < m; ++i)
                            whisper::attention_head_rows(q.data() + static_cast<std::size_t>(i) * D + hd, D, 1,
                                                         lists[i].data(), hd, D + hd, nk, hd, nk - 1,
                                                         want.data() + static_cast<std::size_t>(i) * D + hd, D);
                        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
                    };
                    check(store.data());
                    if (half) check(half_store.data());
                }
            }
        }
    }
}

}  // namespace
