#include "engine/whisper/logit_rules.h"
#include "engine/whisper/libm_expf.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace whisper {

namespace {

void disable(std::span<float> logits, int id) {
    if (id >= 0 && static_cast<std::size_t>(id) < logits.size()) logits[static_cast<std::size_t>(id)] = kDisabledLogit;
}

void disable_range(std::span<float> logits, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(logits.size()));
    if (from < to) std::fill(logits.begin() + from, logits.begin() + to, kDisabledLogit);
}

// log(sum(exp(x))) over a range, stable for disabled entries.
double log_sum_exp(std::span<const float> xs) {
    const float m = max_value(xs, kDisabledLogit);
    float s = 0.0f;
    if (m == kDisabledLogit) {
        for (float x : xs) s += std::exp(x - m);
    } else {
        // The library's exponentials summed in order; a disabled entry adds
        // exactly 0 (s + 0 is s).
        s = exp_shifted_sum(xs.data(), m, kDisabledLogit, xs.size());
    }
    return m + std::log(static_cast<double>(s));
}

}  // namespace

float max_value(std::span<const float> xs, float init) {
    constexpr std::size_t kRuns = 8;
    float run[kRuns];
    for (float& r : run) r = init;
    const std::size_t n = xs.size(), whole = n - n % kRuns;
    for (std::size_t i = 0; i < whole; i += kRuns)
        for (std::size_t j = 0; j < kRuns; ++j) run[j] = run[j] < xs[i + j] ? xs[i + j] : run[j];
    for (std::size_t i = whole; i < n; ++i) run[0] = run[0] < xs[i] ? xs[i] : run[0];
    float m = init;
    for (float r : run) m = m < r ? r : m;
    return m;
}

void log_softmax(std::span<float> row) {
    const double lse = log_sum_exp(row);
    for (float& x : row) x = static_cast<float>(x - lse);
}

void LogitRules::apply(std::span<float> logits, std::span<const int> sequence) const {
    const int step = static_cast<int>(sequence.size());

    if (repetition_penalty != 1.0f && !sequence.empty()) {
        std::unordered_set<int> seen;
        for (int id : sequence) {
            if (id < 0 || static_cast<std::size_t>(id) >= logits.size() || !seen.insert(id).second) continue;
            float& v = logits[static_cast<std::size_t>(id)];
            v = v < 0 ? v * repetition_penalty : v / repetition_penalty;
        }
    }

    const int n = no_repeat_ngram_size;
    if (n > 0 && step >= n) {
        // Ban every token that once followed the current last n-1 tokens.
        const auto tail = sequence.subspan(static_cast<std::size_t>(step - (n - 1)));
        for (int i = 0; i + n <= step; ++i) {
            if (std::equal(tail.begin(), tail.end(), sequence.begin() + i))
                disable(logits, sequence[static_cast<std::size_t>(i + n - 1)]);
        }
    }

    for (int id : suppress) disable(logits, id);
    if (step == sample_begin)
        for (int id : suppress_begin) disable(logits, id);

    if (timestamps) apply_timestamp_rules(logits, sequence);
}

void LogitRules::apply_timestamp_rules(std::span<float> logits, std::span<const int> sequence) const {
    const int step = static_cast<int>(sequence.size());
    const int vocab = static_cast<int>(logits.size());
    disable(logits, no_timestamps);

    bool check = false;
    if (step == sample_begin && step == 0) {
        // The first token is a timestamp, and not a late one.
        disable_range(logits, 0, timestamp_begin);
        if (max_initial_timestamp >= 0) disable_range(logits, max_initial_timestamp + 1, vocab);
    } else if (step > sample_begin) {
        const int last = sequence[static_cast<std::size_t>(step - 1)];
        const int penultimate = step - 1 > sample_begin ? sequence[static_cast<std::size_t>(step - 2)] : last;
        const bool last_ts = last >= timestamp_begin;
        const bool pen_ts = penultimate >= timestamp_begin;
        if (last_ts && pen_ts) {
            // A timestamp pair is complete: text must follow.
            disable_range(logits, timestamp_begin, vocab);
        } else if (last_ts) {
            // After text and a timestamp: end, or another timestamp not below it.
            disable_range(logits, 0, eot);
            disable_range(logits, timestamp_begin, last);
            check = true;
        } else {
            // Timestamps never go back: the next one is above the latest.
            check = true;
            for (int i = step - 1; i >= sample_begin; --i) {
                const int t = sequence[static_cast<std::size_t>(i)];
                if (t >= timestamp_begin) {
                    disable_range(logits, timestamp_begin, t + 1);
                    break;
                }
            }
        }
    }

    if (check && timestamp_begin > 0 && timestamp_begin < vocab) {
        // When timestamps together outweigh the likeliest text token, take a
        // timestamp. Both sides of the comparison share the row's
        // normaliser, so raw logits compare the same as log-probabilities.
        const std::span<const float> row(logits.data(), logits.size());
        const double ts = log_sum_exp(row.subspan(static_cast<std::size_t>(timestamp_begin)));
        const float text_max = max_value(row.first(static_cast<std::size_t>(timestamp_begin)), row.front());
        if (ts > text_max) disable_range(logits, 0, timestamp_begin);
    }
}

}  // namespace whisper
