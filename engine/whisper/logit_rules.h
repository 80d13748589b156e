// The rules applied to one hypothesis' next-token logits before they become
// log-probabilities: repetition penalty, no-repeat n-gram ban, suppressed
// tokens, blank suppression at the first free step, and Whisper's timestamp
// rules. Kept apart from the search so they can be checked on hand-made rows.
#pragma once

#include <limits>
#include <span>
#include <vector>

namespace whisper {

// A disabled token's logit: the lowest float rather than -inf, so sums and
// differences stay finite.
constexpr float kDisabledLogit = std::numeric_limits<float>::lowest();

struct LogitRules {
    float repetition_penalty = 1.0f;   // 1: off
    int no_repeat_ngram_size = 0;      // 0: off
    std::vector<int> suppress;         // at every step
    std::vector<int> suppress_begin;   // at the first free step only
    int sample_begin = 0;              // forced prefix tokens before the first free step

    bool timestamps = false;
    int eot = -1;
    int no_timestamps = -1;
    int timestamp_begin = -1;          // timestamps run from here to the end of the row
    int max_initial_timestamp = -1;    // highest timestamp id allowed first; -1: no limit

    // Rewrites `logits` (one row of the vocabulary) in place. `sequence` is
    // what this hypothesis generated so far (prefix included); its length is
    // the step number.
    void apply(std::span<float> logits, std::span<const int> sequence) const;

private:
    void apply_timestamp_rules(std::span<float> logits, std::span<const int> sequence) const;
};

// In-place log-softmax of one row.
void log_softmax(std::span<float> row);

// The largest of `init` and the values (NaNs are passed over), in several
// independent runs so that it does not wait on one comparison after another.
float max_value(std::span<const float> xs, float init);

}  // namespace whisper
