// The network under the window decoder: the decoder's greedy search over our
// model must pick the plain argmax tokens, and its beam search must give the
// same result from several threads at once.
#include "engine/whisper/model.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace whisper;

namespace {

// The multilingual special ids (the fixture has the full 51865-token vocabulary).
SpecialTokens specials() {
    SpecialTokens s;
    s.eot = 50257;
    s.sot = 50258;
    s.translate = 50358;
    s.transcribe = 50359;
    s.sot_lm = 50360;
    s.sot_prev = 50361;
    s.no_speech = 50362;
    s.no_timestamps = 50363;
    s.timestamp_begin = 50364;
    s.blank = 220;
    return s;
}

MelWindow mel_for(const Model& m) {
    MelWindow mel;
    mel.n_mels = m.dims().n_mels;
    mel.n_frames = 2 * m.dims().n_audio_ctx;
    mel.data.resize(static_cast<std::size_t>(mel.n_mels) * mel.n_frames);
    for (std::size_t i = 0; i < mel.data.size(); ++i) mel.data[i] = std::sin(0.37 * i);
    return mel;
}

TEST(Seam, GreedyDecodingPicksTheArgmaxTokens) {
    auto m = load_model(wtest::model_dir("--vocab 51865 --seed 3"), {.compute_type = "float32", .threads = 2});
    auto w = m->encode(mel_for(*m));
    const SpecialTokens sp = specials();
    const std::vector<int> prompt = {sp.sot, 50259, sp.transcribe, sp.no_timestamps};
    DecodeOptions o;
    o.beam_size = 1;
    const DecodeResult r = decode_window(*m, w, prompt, o, sp);

    // Plain argmax with the two rules that apply here: blank and end-of-text
    // are banned at the first step, <|notimestamps|> is never produced anyway.
    auto s = m->start(w);
    std::vector<float> logits;
    s->forward({prompt}, logits);
    std::vector<int> want;
    const int steps = m->dims().n_text_ctx - static_cast<int>(prompt.size()) + 1;
    for (int i = 0; i < steps; ++i) {
        if (i == 0) logits[sp.blank] = logits[sp.eot] = -1e30f;
        const int t = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (t == sp.eot) break;
        want.push_back(t);
        if (s->length() == m->dims().n_text_ctx) break;
        s->forward({{t}}, logits);
    }
    ASSERT_GE(want.size(), 5u);  // the fixture must not stop at once
    EXPECT_EQ(r.tokens, want);
    EXPECT_TRUE(std::isfinite(r.sum_logprob));
    EXPECT_GE(r.no_speech_prob, 0.0f);
    EXPECT_LE(r.no_speech_prob, 1.0f);
}

TEST(Seam, BeamSearchFromSeveralThreadsAgrees) {
    for (const char* compute : {"float32", "int8"}) {
        auto m = load_model(wtest::model_dir("--vocab 51865 --seed 3"), {.compute_type = compute, .threads = 3});
        auto w = m->encode(mel_for(*m));
        const SpecialTokens sp = specials();
        const std::vector<int> prompt = {sp.sot_prev, 400, 401, sp.sot, 50259, sp.transcribe};
        DecodeOptions o;
        o.beam_size = 5;
        o.repetition_penalty = 1.2f;
        o.no_repeat_ngram_size = 3;
        const DecodeResult want = decode_window(*m, w, prompt, o, sp);
        EXPECT_TRUE(std::isfinite(want.sum_logprob)) << compute;
        EXPECT_GE(want.tokens.size(), 3u) << compute;
        std::vector<DecodeResult> got(4);
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t) ts.emplace_back([&, t] { got[t] = decode_window(*m, w, prompt, o, sp); });
        for (auto& t : ts) t.join();
        for (const auto& g : got) {
            EXPECT_EQ(g.tokens, want.tokens) << compute;
            EXPECT_EQ(g.sum_logprob, want.sum_logprob) << compute;
        }
    }
}

}  // namespace
