#include "engine/whisper/libm_expf.h"
#include "engine/whisper/logit_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>

namespace whisper {
namespace {

// A 20-token vocabulary: text 0..9, end-of-text 10, two specials, then
// <|notimestamps|> 13 and timestamps 14..19.
constexpr int kVocab = 20;
constexpr int kEot = 10;
constexpr int kNoTimestamps = 13;
constexpr int kTsBegin = 14;

LogitRules timestamp_rules() {
    LogitRules r;
    r.timestamps = true;
    r.eot = kEot;
    r.no_timestamps = kNoTimestamps;
    r.timestamp_begin = kTsBegin;
    r.max_initial_timestamp = kTsBegin + 2;
    return r;
}

// Ids whose logit was disabled.
std::set<int> disabled(const std::vector<float>& row) {
    std::set<int> out;
    for (int i = 0; i < static_cast<int>(row.size()); ++i)
        if (row[i] == kDisabledLogit) out.insert(i);
    return out;
}

std::set<int> range(int from, int to) {
    std::set<int> s;
    for (int i = from; i < to; ++i) s.insert(i);
    return s;
}

std::set<int> join(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST(LogitRules, RepetitionPenaltyDividesPositiveAndMultipliesNegative) {
    LogitRules r;
    r.repetition_penalty = 2.0f;
    std::vector<float> row = {2.0f, -1.0f, 0.5f, 0.0f, -3.0f};
    const std::vector<int> seq = {0, 1, 1, 3};  // 1 twice: penalised once
    r.apply(row, seq);
    EXPECT_EQ(row, (std::vector<float>{1.0f, -2.0f, 0.5f, 0.0f, -3.0f}));

    std::vector<float> first = {2.0f, -1.0f};
    r.apply(first, std::vector<int>{});
    EXPECT_EQ(first, (std::vector<float>{2.0f, -1.0f}));
}

TEST(LogitRules, NoRepeatNgramBansWhatFollowedTheLastTokens) {
    struct Case {
        int n;
        std::vector<int> seq;
        std::set<int> banned;
    };
    const std::vector<Case> cases = {
        {3, {5, 6, 7, 5, 6}, {7}},
        {2, {5, 6, 7, 5, 6}, {7}},
        {2, {6, 1, 6, 2, 6}, {1, 2}},
        {1, {5, 6, 7}, {5, 6, 7}},
        {4, {5, 6, 7, 5, 6}, {}},   // 7 5 6 never came before
        {3, {5, 6}, {}},            // shorter than n
        {3, {16, 5, 16, 5}, {16}},  // timestamps take part
    };
    for (const auto& c : cases) {
        LogitRules r;
        r.no_repeat_ngram_size = c.n;
        std::vector<float> row(kVocab, 1.0f);
        r.apply(row, c.seq);
        EXPECT_EQ(disabled(row), c.banned) << "n=" << c.n;
    }
}

TEST(LogitRules, SuppressionEveryStepAndAtTheFirstFreeStepOnly) {
    struct Case {
        int sample_begin;
        std::vector<int> seq;
        std::set<int> banned;
    };
    const std::vector<Case> cases = {
        {0, {}, {2, 4, 0, kEot}},
        {0, {1}, {2, 4}},
        {1, {7}, {2, 4, 0, kEot}},  // after one forced prefix token
        {1, {}, {2, 4}},
    };
    for (const auto& c : cases) {
        LogitRules r;
        r.suppress = {2, 4};
        r.suppress_begin = {0, kEot};
        r.sample_begin = c.sample_begin;
        std::vector<float> row(kVocab, 1.0f);
        r.apply(row, c.seq);
        EXPECT_EQ(disabled(row), c.banned) << "step " << c.seq.size();
    }
}

TEST(LogitRules, TimestampRules) {
    // Text likelier than all timestamps together, so only the structural rules act.
    std::vector<float> base(kVocab, 0.0f);
    for (int t = kTsBegin; t < kVocab; ++t) base[t] = -5.0f;
    struct Case {
        std::vector<int> seq;
        std::set<int> banned;
        const char* why;
    };
    const std::set<int> text = range(0, kTsBegin), stamps = range(kTsBegin, kVocab);
    const std::vector<Case> cases = {
        {{}, join(text, range(17, kVocab)), "a timestamp first, at most the initial limit"},
        {{14}, join({kNoTimestamps}, stamps), "after the opening timestamp comes text"},
        {{14, 2}, {kNoTimestamps, 14}, "after text, a timestamp above the last one"},
        {{14, 2, 3}, {kNoTimestamps, 14}, "the latest timestamp is found behind the text"},
        {{14, 2, 16}, join(range(0, kEot), {kNoTimestamps, 14, 15}), "after text+timestamp: end or a timestamp >= it"},
        {{14, 2, 16, 16}, join({kNoTimestamps}, stamps), "a closed pair is followed by text"},
        {{2}, {kNoTimestamps}, "text with no timestamp yet"},
    };
    for (const auto& c : cases) {
        const LogitRules r = timestamp_rules();
        std::vector<float> row = base;
        r.apply(row, c.seq);
        EXPECT_EQ(disabled(row), c.banned) << c.why;
        for (int i = 0; i < kVocab; ++i)
            if (!c.banned.count(i)) {
                EXPECT_EQ(row[i], base[i]) << c.why << ": id " << i << " changed";
            }
    }
}

TEST(LogitRules, TimestampsForcedWhenTheyOutweighTheBestText) {
    // After {14, 2}: the allowed timestamps 15..19 at 0 sum to log 5 = 1.609
    // against the best text logit; 1.5 loses to them, 1.7 wins.
    struct Case {
        float best_text;
        bool forced;
    };
    for (const Case c : {Case{1.5f, true}, Case{1.7f, false}}) {
        std::vector<float> row(kVocab, -1.0f);
        for (int t = kTsBegin; t < kVocab; ++t) row[t] = 0.0f;
        row[3] = c.best_text;
        const LogitRules r = timestamp_rules();
        r.apply(row, std::vector<int>{14, 2});
        const std::set<int> expected = c.forced ? range(0, kTsBegin + 1) : std::set<int>{kNoTimestamps, 14};
        EXPECT_EQ(disabled(row), expected) << "best text logit " << c.best_text;
    }
}

TEST(LogitRules, OffWhenNotAsked) {
    const LogitRules r;  // no penalty, no n-gram, no lists, no timestamps
    std::vector<float> row = {0.5f, -1.0f, 3.0f};
    r.apply(row, std::vector<int>{0, 1, 2, 0, 1});
    EXPECT_EQ(row, (std::vector<float>{0.5f, -1.0f, 3.0f}));
}

TEST(LogSoftmax, NormalisesAndKeepsDisabledFinite) {
    std::vector<float> row = {1.0f, 2.0f, kDisabledLogit, 3.0f};
    log_softmax(row);
    double sum = 0;
    for (float x : row) sum += std::exp(static_cast<double>(x));
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_NEAR(row[3] - row[1], 1.0f, 1e-6);
    EXPECT_TRUE(std::isfinite(row[2]));
    EXPECT_LT(row[2], -1e30f);
}

// The plain definition, every entry through exp().
std::vector<float> reference_log_softmax(std::vector<float> row) {
    float m = kDisabledLogit;
    for (float x : row) m = std::max(m, x);
    float s = 0.0f;
    for (float x : row) s += std::exp(x - m);
    const double lse = m + std::log(static_cast<double>(s));
    for (float& x : row) x = static_cast<float>(x - lse);
    return row;
}

TEST(LogSoftmax, SameBitsAsThePlainDefinitionWithDisabledEntries) {
    const float D = kDisabledLogit;
    std::vector<std::vector<float>> rows = {
        {1.0f, 2.0f, D, 3.0f},
        {D, D, D},                 // all disabled: every entry equally likely
        {D, -7.25f, D, D, 40.5f, -0.0f, 0.0f, D, 1e-3f},
        {-80.0f, D, 3.0f, 2.0f, 1.0f, 0.5f, 0.25f, D, -120.0f, 9.0f, D},
    };
    // Rows of a vocabulary's length: the exponentials then run eight at a
    // time, with disabled runs, entries far below the top (the library's
    // underflow paths) and a NaN among them.
    std::mt19937 rng(7);
    std::normal_distribution<float> logit(0.0f, 6.0f);
    for (const float spread : {1.0f, 30.0f}) {
        std::vector<float> row(51865);
        for (float& x : row) x = spread * logit(rng);
        for (std::size_t i = 50365; i < row.size(); ++i) row[i] = D;  // a disabled run, as after a timestamp
        for (std::size_t i = 3; i < row.size(); i += 97) row[i] = D;
        rows.push_back(row);
    }
    rows.back()[1234] = std::nanf("");
    for (const auto& row : rows) {
        std::vector<float> got = row;
        log_softmax(got);
        const std::vector<float> want = reference_log_softmax(row);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(std::memcmp(&got[i], &want[i], sizeof(float)) == 0 || (std::isnan(got[i]) && std::isnan(want[i])))
                << "entry " << i << " of " << got.size() << ": " << got[i] << " against " << want[i];
    }
}

TEST(LibmExpf, SameBitsAsTheLibrary) {
    // A sweep across every kind of float (a stride prime to the bit layout),
    // shifted as the log-softmax shifts a row by its top.
    std::vector<float> x;
    for (std::uint64_t b = 0; b < (1ull << 32); b += 257) {
        const auto bits = static_cast<std::uint32_t>(b);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        x.push_back(v);
    }
    for (const float shift : {0.0f, 2.5f, -0.001f, 40.0f}) {
        std::vector<float> got(x.size());
        exp_shifted(x.data(), shift, got.data(), x.size());
        long wrong = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float want = std::exp(x[i] - shift);
            if (std::memcmp(&want, &got[i], sizeof want) != 0 && !(std::isnan(want) && std::isnan(got[i]))) {
                if (++wrong <= 5) ADD_FAILURE() << "exp(" << x[i] << " - " << shift << "): " << got[i] << ", library " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << "shift " << shift << (exp_shifted_is_vector() ? " (vector form)" : " (library)");
    }
}

TEST(MaxValue, LargestOfEveryLengthAndPosition) {
    // Lengths around the run width, with the largest value at each place.
    for (std::size_t n = 0; n <= 19; ++n) {
        for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
            std::vector<float> xs(n);
            for (std::size_t i = 0; i < n; ++i) xs[i] = -static_cast<float>((i * 7) % 5) - 1.0f;
            if (n > 0) xs[at] = 2.5f;
            const float want = n > 0 ? *std::max_element(xs.begin(), xs.end()) : kDisabledLogit;
            EXPECT_EQ(max_value(xs, kDisabledLogit), want) << "n " << n << " at " << at;
        }
    }
    EXPECT_EQ(max_value(std::vector<float>{1.0f, std::nanf(""), 0.5f}, kDisabledLogit), 1.0f);
    EXPECT_EQ(max_value(std::vector<float>{-3.0f}, 0.0f), 0.0f);
}

}  // namespace
}  // namespace whisper
