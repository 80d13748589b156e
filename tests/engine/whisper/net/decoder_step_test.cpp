// A decoding step's work spread over the compute threads: the search's rows,
// the fused norms and the caches give the same result whatever the thread
// count, and the same as the one-thread forms they replace.
#include "engine/whisper/attention.h"
#include "engine/whisper/model.h"
#include "engine/whisper/normed_linear.h"
#include "engine/whisper/tensor_file.h"
#include "fixture.h"
#include "tests/engine/whisper/tiny_specials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace whisper;

namespace {

using wtest::tiny_specials;

// Passes every call through to a real model, but lends no threads: the
// search then works on one row after another.
class SerialModel final : public Model {
public:
    explicit SerialModel(std::shared_ptr<WhisperModel> m) : m_(std::move(m)) {}
    const ModelDims& dims() const override { return m_->dims(); }
    std::shared_ptr<const EncodedWindow> encode(const MelWindow& mel) const override { return m_->encode(mel); }
    std::unique_ptr<DecoderState> start(std::shared_ptr<const EncodedWindow> w) const override {
        return m_->start(std::move(w));
    }

private:
    std::shared_ptr<WhisperModel> m_;
};

MelWindow random_mel(const ModelDims& d, unsigned seed) {
    MelWindow m;
    m.n_mels = d.n_mels;
    m.n_frames = 2 * d.n_audio_ctx;
    m.data = wtest::random_floats(static_cast<std::size_t>(m.n_mels) * m.n_frames, seed, 0.7f);
    return m;
}

TEST(DecoderStep, BeamSearchOnTheComputeThreadsEqualsOneRowAfterAnother) {
    struct Case {
        const char* compute;
        std::vector<int> prompt;
        float repetition_penalty;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"float32", {51, 52, 54, 58}, 1.0f, "float32, no timestamps"},
        {"int8", {51, 52, 54, 58}, 1.3f, "int8, repetition penalty"},
        {"int8", {51, 52, 54}, 1.0f, "int8, timestamp rules"},
        {"float32", {56, 7, 9, 51, 52, 54}, 1.0f, "float32, previous text and timestamp rules"},
    };
    const std::string dir = wtest::model_dir("--seed 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeOptions o;
        o.beam_size = 5;
        o.suppress_blank = false;
        o.repetition_penalty = c.repetition_penalty;
        o.max_initial_timestamp_index = 2;
        DecodeResult want;
        for (int threads : {1, 3, 8}) {
            auto m = load_model(dir, {.compute_type = c.compute, .threads = threads});
            const auto window = m->encode(random_mel(m->dims(), 5));
            const DecodeResult pooled = decode_window(*m, window, c.prompt, o, tiny_specials());
            const DecodeResult serial = decode_window(SerialModel(m), window, c.prompt, o, tiny_specials());
            ASSERT_FALSE(pooled.tokens.empty());
            EXPECT_EQ(pooled.tokens, serial.tokens) << threads << " threads";
            EXPECT_EQ(pooled.score, serial.score) << threads << " threads";
            EXPECT_EQ(pooled.sum_logprob, serial.sum_logprob) << threads << " threads";
            if (threads == 1) want = pooled;
            EXPECT_EQ(pooled.tokens, want.tokens) << threads << " threads";
            EXPECT_EQ(pooled.sum_logprob, want.sum_logprob) << threads << " threads";
        }
    }
}

LayerNorm random_norm(int d, unsigned seed) {
    LayerNorm ln;
    ln.gamma = wtest::random_floats(d, seed, 0.3f);
    for (float& g : ln.gamma) g += 1.0f;
    ln.beta = wtest::random_floats(d, seed + 1, 0.2f);
    return ln;
}

TEST(DecoderStep, RowNormIsTheSameEverywhereAndNearThePlainOne) {
    for (int d : {768, 64, 13, 8, 3}) {
        SCOPED_TRACE("width " + std::to_string(d));
        const LayerNorm ln = random_norm(d, 3);
        // Rows far from zero mean too: the variance must not cancel away.
        for (float offset : {0.0f, 40.0f}) {
            std::vector<float> x = wtest::random_floats(d, 4, 2.0f);
            for (float& v : x) v += offset;
            std::vector<float> fast(d), portable(d), plain(d);
            layer_norm_row(ln, x.data(), d, fast.data());
            layer_norm_row_portable(ln, x.data(), d, portable.data());
            ln.forward(x.data(), 1, d, plain.data());
            for (int i = 0; i < d; ++i) {
                ASSERT_EQ(fast[i], portable[i]) << "at " << i << ", offset " << offset;
                EXPECT_NEAR(fast[i], plain[i], 2e-5f * (1.0f + std::fabs(plain[i]))) << "at " << i << ", offset " << offset;
            }
        }
    }
}

TEST(DecoderStep, NormedProductEqualsNormThenProduct) {
    constexpr int in = 72, out = 100;  // a partial block of output columns
    const LayerNorm ln = random_norm(in, 5);
    for (bool int8 : {false, true}) {
        Linear lin;
        lin.in = in;
        lin.out = out;
        lin.w = wtest::random_floats(static_cast<std::size_t>(out) * in, 6, 0.2f);
        lin.bias = wtest::random_floats(out, 7, 0.1f);
        if (int8) lin.quantize(best_int8_kernel());
        for (bool gelu : {false, true}) {
            for (int rows : {1, 5, 16, 17, 40}) {  // a step's rows on the caller, more through the pool
                SCOPED_TRACE(std::string(int8 ? "int8" : "float32") + (gelu ? " GELU" : "") + ", rows " +
                             std::to_string(rows));
                const std::vector<float> x = wtest::random_floats(static_cast<std::size_t>(rows) * in, 8, 1.5f);
                std::vector<float> normed(x.size()), want(static_cast<std::size_t>(rows) * out);
                ThreadPool one(1);
                for (int r = 0; r < rows; ++r)
                    layer_norm_row(ln, x.data() + static_cast<std::size_t>(r) * in, in, normed.data() + static_cast<std::size_t>(r) * in);
                lin.forward(normed.data(), rows, want.data(), one, false, gelu);
                for (int threads : {1, 3, 8}) {
                    ThreadPool pool(threads);
                    std::vector<float> got(want.size(), -1.0f), scratch(x.size());
                    normed_linear(lin, ln, x.data(), rows, got.data(), scratch.data(), pool, gelu);
                    ASSERT_EQ(got, want) << threads << " threads";
                }
            }
        }
    }
}

TEST(DecoderStep, HalfCacheRowsRoundToNearestAndSaturate) {
    if (!fast_attention_kernels(64)) GTEST_SKIP() << "no float16 cache on this processor";
    struct Case {
        float in, out;
    };
    const std::vector<Case> cases = {
        {1.0f, 1.0f},        {-2.5f, -2.5f},          {65504.0f, 65504.0f}, {1e6f, 65504.0f},
        {-1e9f, -65504.0f},  {1.0f + 3.0f / 4096, 1.0f + 1.0f / 1024},  // float16 steps by 1/1024 here
        {1.0f + 1.0f / 2048, 1.0f}, {1.0f + 3.0f / 2048, 1.0f + 2.0f / 1024},  // halfway: to even
        {0.0f, 0.0f},
    };
    std::vector<float> in;
    for (const Case& c : cases) in.push_back(c.in);
    in.resize(64, 0.5f);  // a vector's worth and a tail
    std::vector<std::uint16_t> h(in.size() + 3);
    for (int n : {64, 8, 3}) {
        store_half_row(in.data(), h.data(), n);
        for (std::size_t i = 0; i < cases.size() && static_cast<int>(i) < n; ++i)
            EXPECT_EQ(half_to_float(h[i]), cases[i].out) << "value " << cases[i].in << ", " << n << " at once";
    }
}

TEST(DecoderStep, AttentionOverHalfRowsEqualsFloatRowsOfTheSameValues) {
    if (!fast_attention_kernels(64)) GTEST_SKIP() << "no float16 cache on this processor";
    // Rows [k | v] of 2 heads; the queries of the last m positions of nk.
    constexpr int hd = 64, width = 4 * hd;
    for (int nk : {1, 7, 40}) {
        for (int m : {1, 5, 12}) {  // the step kernels, and the gathered product beyond 8 queries
            if (m > nk) continue;
            SCOPED_TRACE("keys " + std::to_string(nk) + ", queries " + std::to_string(m));
            const std::vector<float> vals = wtest::random_floats(static_cast<std::size_t>(nk) * width, 11, 2.0f);
            const std::vector<float> q = wtest::random_floats(static_cast<std::size_t>(m) * 2 * hd, 12, 1.0f);
            std::vector<std::uint16_t> half(vals.size());
            store_half_row(vals.data(), half.data(), static_cast<int>(vals.size()));
            std::vector<float> rounded(vals.size());
            for (std::size_t i = 0; i < vals.size(); ++i) rounded[i] = half_to_float(half[i]);
            // Rows in reverse order in memory, as a reordered hypothesis's are.
            std::vector<const std::uint16_t*> hrows(nk);
            std::vector<const float*> frows(nk);
            for (int t = 0; t < nk; ++t) {
                hrows[t] = half.data() + static_cast<std::size_t>(nk - 1 - t) * width;
                frows[t] = rounded.data() + static_cast<std::size_t>(nk - 1 - t) * width;
            }
            for (int head = 0; head < 2; ++head) {
                std::vector<float> got(static_cast<std::size_t>(m) * hd), want(got.size());
                attention_head_rows(q.data() + head * hd, 2 * hd, m, hrows.data(), head * hd, 2 * hd + head * hd, nk,
                                    hd, nk - m, got.data(), hd);
                attention_head_rows(q.data() + head * hd, 2 * hd, m, frows.data(), head * hd, 2 * hd + head * hd, nk,
                                    hd, nk - m, want.data(), hd);
                for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "head " << head << " at " << i;
            }
        }
    }
}

}  // namespace
