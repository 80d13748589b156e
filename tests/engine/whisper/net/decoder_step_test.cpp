// A decoding step's work spread over the compute threads: the search's rows,
// the fused norms and the caches give the same result whatever the thread
// count, and the same as the one-thread forms they replace.
#include "engine/whisper/model.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace whisper;

namespace {

// The 64-token test model: its last 14 tokens stand in for the specials and
// five timestamps.
SpecialTokens tiny_specials() {
    SpecialTokens s;
    s.eot = 50;
    s.sot = 51;
    s.translate = 53;
    s.transcribe = 54;
    s.sot_lm = 55;
    s.sot_prev = 56;
    s.no_speech = 57;
    s.no_timestamps = 58;
    s.timestamp_begin = 59;
    return s;
}

// Passes every call through to a real state, but offers no threads of its
// own: the search then works on one row after another.
class SerialState final : public DecoderState {
public:
    explicit SerialState(std::unique_ptr<DecoderState> s) : s_(std::move(s)) {}
    int vocab_size() const override { return s_->vocab_size(); }
    int batch() const override { return s_->batch(); }
    int length() const override { return s_->length(); }
    void forward(const std::vector<std::vector<int>>& t, std::vector<float>& l, bool all) override {
        s_->forward(t, l, all);
    }
    void select(std::span<const int> p) override { s_->select(p); }

private:
    std::unique_ptr<DecoderState> s_;
};

class SerialModel final : public Model {
public:
    explicit SerialModel(std::shared_ptr<WhisperModel> m) : m_(std::move(m)) {}
    const ModelDims& dims() const override { return m_->dims(); }
    std::shared_ptr<const EncodedWindow> encode(const MelWindow& mel) const override { return m_->encode(mel); }
    std::unique_ptr<DecoderState> start(std::shared_ptr<const EncodedWindow> w) const override {
        return std::make_unique<SerialState>(m_->start(std::move(w)));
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

}  // namespace
