#include "engine/whisper/decoder_api.h"
#include "engine/whisper/logit_rules.h"
#include "engine/whisper/search.h"
#include "tests/fakes/whisper/scripted_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace whisper {
namespace {

using testing::logprob_row;
using testing::ScriptedModel;
using testing::table_script;

// A 24-token vocabulary: text 0..7 (0 is the blank), then the specials and
// timestamps 17..23.
constexpr int V = 24;
enum : int {
    kBlank = 0,
    kEot = 8,
    kSot = 9,
    kLang = 10,
    kTranslate = 11,
    kTranscribe = 12,
    kSotLm = 13,
    kSotPrev = 14,
    kNoSpeech = 15,
    kNoTs = 16,
    kTs = 17,
};

SpecialTokens specials() {
    SpecialTokens s;
    s.eot = kEot;
    s.sot = kSot;
    s.translate = kTranslate;
    s.transcribe = kTranscribe;
    s.sot_lm = kSotLm;
    s.sot_prev = kSotPrev;
    s.no_speech = kNoSpeech;
    s.no_timestamps = kNoTs;
    s.timestamp_begin = kTs;
    s.blank = kBlank;
    return s;
}

const std::vector<int> kPlainPrompt = {kSot, kLang, kTranscribe, kNoTs};

DecodeOptions plain(int beam) {
    DecodeOptions o;
    o.beam_size = beam;
    o.suppress_blank = false;
    return o;
}

std::vector<float> row(std::vector<std::pair<int, float>> probs) { return logprob_row(V, probs); }

DecodeResult run(const ScriptedModel& m, const std::vector<int>& prompt, const DecodeOptions& o) {
    return decode_window(m, m.encode(MelWindow{}), prompt, o, specials());
}

TEST(GreedyDecoding, TakesTheLikeliestTokenAndReportsScores) {
    ScriptedModel m(V, table_script({{{kSot}, row({{kNoSpeech, 0.3f}})},
                                     {{kNoTs}, row({{3, 0.6f}, {kEot, 0.2f}})},
                                     {{kNoTs, 3}, row({{5, 0.5f}})},
                                     {{3, 5}, row({{kEot, 0.7f}})}},
                                    row({{kEot, 0.9f}})));
    const DecodeResult r = run(m, kPlainPrompt, plain(1));
    EXPECT_EQ(r.tokens, (std::vector<int>{3, 5}));
    const double sum = std::log(0.6) + std::log(0.5) + std::log(0.7);
    EXPECT_NEAR(r.sum_logprob, sum, 1e-5);
    EXPECT_NEAR(r.avg_logprob, sum / 3, 1e-5);  // the end-of-text step counts
    EXPECT_NEAR(r.score, sum / 2, 1e-5);        // length excludes end-of-text
    EXPECT_NEAR(r.no_speech_prob, 0.3f, 1e-5);

    // The prompt runs once up to <|startoftranscript|> (for the no-speech
    // row), then the rest before the start token; then one token per step.
    const auto log = m.log();
    EXPECT_EQ(log.forward_lengths, (std::vector<int>{1, 2, 1, 1, 1}));
    EXPECT_EQ(log.forward_batches, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(log.histories.back(), (std::vector<int>{kSot, kLang, kTranscribe, kNoTs, 3, 5}));
}

TEST(GreedyDecoding, BlankAndEndAreSuppressedAtTheFirstStep) {
    ScriptedModel m(V, table_script({{{kNoTs}, row({{kEot, 0.5f}, {kBlank, 0.3f}, {4, 0.1f}})}}, row({{kEot, 0.9f}})));
    DecodeOptions o = plain(1);
    o.suppress_blank = true;
    EXPECT_EQ(run(m, kPlainPrompt, o).tokens, (std::vector<int>{4}));
    o.suppress_blank = false;
    EXPECT_EQ(run(m, kPlainPrompt, o).tokens, (std::vector<int>{}));
}

TEST(GreedyDecoding, StopsAtTheLengthLimitKeepingTheLastToken) {
    ScriptedModel m(V, table_script({}, row({{2, 0.5f}, {kEot, 0.01f}})));
    DecodeOptions o = plain(1);
    o.max_length = 6;  // three steps: half the limit, and 6 - 3 positions
    const DecodeResult r = run(m, kPlainPrompt, o);
    EXPECT_EQ(r.tokens, (std::vector<int>{2, 2, 2}));
    EXPECT_NEAR(r.sum_logprob, 3 * std::log(0.5), 1e-5);
    EXPECT_NEAR(r.avg_logprob, 3 * std::log(0.5) / 4, 1e-5);

    // With previous text the prompt takes its share of the limit: start token
    // at position 7 of a limit of 10 leaves 3 steps, not 10 / 2.
    o.max_length = 10;
    EXPECT_EQ(run(m, {kSotPrev, 1, 1, 1, kSot, kLang, kTranscribe, kNoTs}, o).tokens.size(), 3u);

    // The model's text context bounds the steps too: 4 prompt positions leave 3.
    ScriptedModel small(V, table_script({}, row({{2, 0.5f}})), 6);
    EXPECT_EQ(run(small, kPlainPrompt, plain(1)).tokens.size(), 3u);
}

TEST(GreedyDecoding, TimestampModeStartsWithAnEarlyTimestamp) {
    // The model prefers text and a late timestamp; the rules allow only <|0.00|>..<|0.04|>.
    ScriptedModel m(V, table_script({{{kTranscribe}, row({{3, 0.5f}, {kTs + 5, 0.3f}, {kTs + 1, 0.1f}})},
                                     {{kTs + 1}, row({{3, 0.8f}})},
                                     {{kTs + 1, 3}, row({{kTs + 2, 0.6f}})}},
                                    row({{kEot, 0.9f}})));
    DecodeOptions o = plain(1);
    o.max_initial_timestamp_index = 2;
    const DecodeResult r = run(m, {kSot, kLang, kTranscribe}, o);
    ASSERT_GE(r.tokens.size(), 3u);
    EXPECT_EQ(r.tokens[0], kTs + 1);
    EXPECT_EQ(r.tokens[1], 3);
    EXPECT_EQ(r.tokens[2], kTs + 2);
}

TEST(Prompt, PreviousTextAndNoSpeechRow) {
    struct Case {
        std::vector<int> prompt;
        std::vector<int> forward_lengths;  // prompt passes, then the first step
    };
    const std::vector<Case> cases = {
        {{kSotPrev, 3, 4, kSot, kLang, kTranscribe, kNoTs}, {4, 2, 1}},
        // With timestamps: a timestamp, then the end.
        {{kSot, kLang, kTranscribe}, {1, 1, 1, 1}},
        {{kSot, kTranscribe}, {1, 1, 1}},
        {{kSot}, {1, 1}},                    // no-speech read at the first step
        {{kSotPrev, 3, kSot}, {2, 1, 1}},
    };
    for (const auto& c : cases) {
        ScriptedModel m(V, table_script({{{kSot}, row({{kNoSpeech, 0.25f}, {kTs, 0.5f}})}}, row({{kEot, 0.95f}})));
        const DecodeResult r = run(m, c.prompt, plain(1));
        EXPECT_NEAR(r.no_speech_prob, 0.25f, 1e-5);
        EXPECT_EQ(m.log().forward_lengths, c.forward_lengths) << c.prompt.size() << " prompt tokens";
    }
}

TEST(Prompt, RejectsBadInput) {
    ScriptedModel m(V, table_script({}, row({{kEot, 0.9f}})), 8);
    EXPECT_THROW(run(m, {kLang, kTranscribe}, plain(1)), std::invalid_argument);   // no start of transcript
    EXPECT_THROW(run(m, {kSot, 99}, plain(1)), std::invalid_argument);            // outside the vocabulary
    EXPECT_THROW(run(m, {3, 3, 3, 3, 3, 3, 3, kSot, kNoTs}, plain(1)), std::invalid_argument);  // context full
    for (auto bad : std::vector<void (*)(DecodeOptions&)>{
             [](DecodeOptions& o) { o.beam_size = 0; }, [](DecodeOptions& o) { o.patience = 0; },
             [](DecodeOptions& o) { o.repetition_penalty = 0; }, [](DecodeOptions& o) { o.temperature = -1; },
             [](DecodeOptions& o) { o.best_of = 0; }}) {
        DecodeOptions o = plain(2);
        bad(o);
        EXPECT_THROW(run(m, kPlainPrompt, o), std::invalid_argument);
    }
}

// Step 0 offers 1 (0.5) and 2 (0.3). After 1, end-of-text is likely; after 2
// the text goes on. So beam 2 finishes [1] first, refills its place with [1 3]
// (a secondary candidate), and then ends [1 3] and [2 4].
ScriptedModel beam_model() {
    return ScriptedModel(V, table_script({{{kNoTs}, row({{1, 0.5f}, {2, 0.3f}})},
                                          {{kNoTs, 1}, row({{kEot, 0.6f}, {3, 0.3f}})},
                                          {{kNoTs, 2}, row({{4, 0.9f}, {kEot, 0.05f}})},
                                          {{1, 3}, row({{kEot, 0.9f}})},
                                          {{2, 4}, row({{kEot, 0.8f}})}},
                                         row({{kEot, 0.9f}})));
}

TEST(BeamSearch, ReplacesFinishedBeamsAndNormalisesByLength) {
    struct Case {
        float length_penalty;
        float patience;
        std::vector<int> tokens;
        double sum;
        std::size_t steps;
        const char* why;
    };
    const double one = std::log(0.5 * 0.6), two_four = std::log(0.3 * 0.9 * 0.8);
    const std::vector<Case> cases = {
        {1.0f, 1.0f, {2, 4}, two_four, 3, "per-token score: the longer hypothesis wins"},
        {0.2f, 1.0f, {1}, one, 3, "weak length penalty: the short, likelier one wins"},
        {0.0f, 1.0f, {1}, one, 2, "raw score: stop once the top beam finished"},
        {1.0f, 0.5f, {1}, one, 2, "patience 0.5 of beam 2: one finished is enough"},
    };
    for (const auto& c : cases) {
        ScriptedModel m = beam_model();
        DecodeOptions o = plain(2);
        o.length_penalty = c.length_penalty;
        o.patience = c.patience;
        const DecodeResult r = run(m, kPlainPrompt, o);
        EXPECT_EQ(r.tokens, c.tokens) << c.why;
        EXPECT_NEAR(r.sum_logprob, c.sum, 1e-5) << c.why;
        EXPECT_NEAR(r.score, c.sum / std::pow(static_cast<double>(c.tokens.size()), c.length_penalty), 1e-5) << c.why;
        EXPECT_NEAR(r.avg_logprob, c.sum / (c.tokens.size() + 1), 1e-5) << c.why;
        EXPECT_EQ(m.log().forward_batches.size(), 2 + c.steps) << c.why;  // two prompt passes
    }
}

TEST(BeamSearch, BatchesTheBeamsAndSelectsParents) {
    ScriptedModel m = beam_model();
    run(m, kPlainPrompt, plain(2));
    const auto log = m.log();
    // Two prompt passes, step 0 on one row, then both beams in one call per step.
    EXPECT_EQ(log.forward_batches, (std::vector<int>{1, 1, 1, 2, 2}));
    // Both first beams come from the single row; then [1 3] (from beam 0) and [2 4] (from beam 1).
    EXPECT_EQ(log.selects, (std::vector<std::vector<int>>{{0, 0}, {0, 1}}));
}

TEST(BeamSearch, LastStepFinishesEveryBeam) {
    ScriptedModel m(V, table_script({{{kNoTs}, row({{1, 0.6f}, {2, 0.4f}})}}, row({{5, 0.7f}, {6, 0.29f}})));
    DecodeOptions o = plain(3);
    o.max_length = 5;  // two steps after the start token at position 3
    const DecodeResult r = run(m, kPlainPrompt, o);
    EXPECT_EQ(r.tokens, (std::vector<int>{1, 5}));
    EXPECT_NEAR(r.sum_logprob, std::log(0.6 * 0.7), 1e-5);
}

TEST(Sampling, FollowsTheTemperedDistributionAndScoresUntempered) {
    // First token 1 with p 0.7, else 2 (0.3); then end-of-text.
    auto script = table_script({{{kNoTs}, row({{1, 0.7f}, {2, 0.3f}})}, {{kNoTs, 1}, row({{kEot, 1.0f}})},
                                {{kNoTs, 2}, row({{kEot, 1.0f}})}},
                               row({{kEot, 1.0f}}));
    struct Case {
        float temperature;
        int best_of;
        double share_of_2;
    };
    // T 0.5 sharpens 0.7/0.3 to 0.845/0.155; with best-of 3 token 2 wins only
    // when all three samples took it (its score is lower).
    for (const Case c : {Case{1.0f, 1, 0.3}, Case{0.5f, 1, 0.09 / 0.58}, Case{1.0f, 3, 0.027}}) {
        ScriptedModel m(V, script);
        int twos = 0;
        const int runs = 1500;
        for (int seed = 0; seed < runs; ++seed) {
            DecodeOptions o = plain(1);
            o.temperature = c.temperature;
            o.best_of = c.best_of;
            o.seed = static_cast<std::uint64_t>(seed);
            const DecodeResult r = run(m, kPlainPrompt, o);
            ASSERT_EQ(r.tokens.size(), 1u);
            const double expected_sum = r.tokens[0] == 1 ? std::log(0.7) : std::log(0.3);
            ASSERT_NEAR(r.sum_logprob, expected_sum, 1e-5);
            twos += r.tokens[0] == 2;
        }
        EXPECT_NEAR(static_cast<double>(twos) / runs, c.share_of_2, 0.035)
            << "T " << c.temperature << " best of " << c.best_of;
    }
}

TEST(Sampling, SeededAndBatched) {
    auto script = table_script({}, row({{1, 0.3f}, {2, 0.3f}, {3, 0.3f}, {kEot, 0.1f}}));
    ScriptedModel m(V, script);
    DecodeOptions o = plain(1);
    o.temperature = 1.0f;
    o.best_of = 3;
    o.seed = 42;
    const DecodeResult a = run(m, kPlainPrompt, o);
    const DecodeResult b = run(m, kPlainPrompt, o);
    EXPECT_EQ(a.tokens, b.tokens);
    EXPECT_EQ(a.sum_logprob, b.sum_logprob);
    // The prompt runs once, then three samples share each forward call.
    m.clear_log();
    run(m, kPlainPrompt, o);
    const auto log = m.log();
    ASSERT_FALSE(log.selects.empty());
    EXPECT_EQ(log.selects[0], (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(log.forward_batches[0], 1);
    EXPECT_EQ(log.forward_batches[2], 3);
}

TEST(Decoding, RepetitionRulesReachTheSearch) {
    // The model loops "1 2 1 2 ..."; the no-repeat 3-gram rule breaks the loop
    // at the second "1 2": 1 may not follow "1 2" again, so 3 comes.
    auto script = [](const std::vector<int>& h) {
        if (h.back() == 1) return logprob_row(V, {{2, 0.6f}, {3, 0.2f}});
        if (h.back() == 3) return logprob_row(V, {{kEot, 0.9f}});
        return logprob_row(V, {{1, 0.6f}, {3, 0.2f}});
    };
    ScriptedModel m(V, script);
    DecodeOptions o = plain(1);
    o.no_repeat_ngram_size = 3;
    o.max_length = 20;
    EXPECT_EQ(run(m, kPlainPrompt, o).tokens, (std::vector<int>{1, 2, 1, 2, 3}));
}

// The best candidates of a row skip blocks that cannot enter; whatever the
// values (a vocabulary's width, ties, disabled entries, NaN, a row shorter
// than a block) they must be those of offering every entry in turn.
TEST(BestCandidates, EqualOfferingEveryEntryInTurn) {
    auto one_by_one = [](std::span<const float> xs, float carried, std::size_t first, std::size_t k) {
        auto better = [](const detail::Candidate& a, const detail::Candidate& b) {
            return a.score > b.score || (a.score == b.score && a.flat < b.flat);
        };
        std::vector<detail::Candidate> heap;
        k = std::min(k, xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const float v = xs[i] + carried;
            if (heap.size() < k) {
                heap.push_back({v, first + i});
                std::push_heap(heap.begin(), heap.end(), better);
            } else if (v > heap.front().score) {
                std::pop_heap(heap.begin(), heap.end(), better);
                heap.back() = {v, first + i};
                std::push_heap(heap.begin(), heap.end(), better);
            }
        }
        std::sort(heap.begin(), heap.end(), better);
        return heap;
    };
    std::mt19937 rng(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::size_t n;
        std::function<float(std::size_t)> value;
    };
    const Case cases[] = {
        {"a vocabulary of sharpened logits", 51865, [&](std::size_t) { return 30.0f * normal(rng); }},
        {"few distinct values", 51865, [&](std::size_t) { return static_cast<float>(rng() % 5); }},
        {"the best late in the row", 4099, [&](std::size_t i) { return static_cast<float>(i) * 1e-3f; }},
        {"mostly disabled", 51865, [&](std::size_t) { return rng() % 50 ? kDisabledLogit : normal(rng); }},
        {"NaN among them", 3000, [&](std::size_t i) { return i % 97 == 5 ? nan : normal(rng); }},
        {"shorter than a block", 40, [&](std::size_t) { return normal(rng); }},
        {"a block and a bit", 70, [&](std::size_t) { return normal(rng); }},
    };
    std::vector<detail::Candidate> got;
    for (const Case& c : cases) {
        std::vector<float> xs(c.n);
        for (std::size_t i = 0; i < c.n; ++i) xs[i] = c.value(i);
        for (float carried : {0.0f, -3.5f, -1e4f})
            for (std::size_t k : {1, 10, 20}) {
                detail::top_k(xs, carried, 7 * c.n, k, got);
                const auto want = one_by_one(xs, carried, 7 * c.n, k);
                ASSERT_EQ(got.size(), want.size()) << c.what;
                for (std::size_t j = 0; j < want.size(); ++j) {
                    EXPECT_EQ(got[j].flat, want[j].flat) << c.what << ", k " << k << ", carried " << carried << ", place " << j;
                    EXPECT_TRUE(got[j].score == want[j].score || (std::isnan(got[j].score) && std::isnan(want[j].score)))
                        << c.what;
                }
            }
    }
}

}  // namespace
}  // namespace whisper
