// Internal: the searches behind decode_window, over a decoder state whose
// prompt is already consumed.
#pragma once

#include "engine/whisper/decoder_api.h"
#include "engine/whisper/logit_rules.h"
#include "engine/whisper/shared_threads.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace whisper::detail {

struct Hypothesis {
    std::vector<int> tokens;  // generated, end-of-text excluded
    float logprob = 0.0f;     // cumulative, end-of-text step included
    float score = 0.0f;       // logprob / length^length_penalty
};

struct SearchSetup {
    DecoderState* state = nullptr;  // holds one hypothesis that has consumed the prompt
    // The model's threads for the per-row work on returned logits (rules,
    // log-probabilities, best candidates); empty: one row after another.
    ParallelFor threads;
    LogitRules rules;
    int start_token = -1;           // fed at the first step
    std::vector<int> prefix;        // forced tokens after the start token
    int max_steps = 0;
    int eot = -1;
    float length_penalty = 1.0f;
    // Called once with the raw logits of the first step's row.
    std::function<void(std::span<const float>)> on_first_logits;
};

struct Candidate {
    float score;
    std::size_t flat;  // beam * vocab + token
};

// The `k` best of scores[i] + carried (entry i numbered first + i), best
// first: higher score, then lower number. Equal to offering every entry in
// turn to a heap of the k best, which takes an entry only when it beats the
// worst held (so a NaN enters only while fewer than k are held).
void top_k(std::span<const float> scores, float carried, std::size_t first, std::size_t k,
           std::vector<Candidate>& heap);

// Beam search; returns the finished hypotheses, best first.
std::vector<Hypothesis> beam_search(SearchSetup& setup, int beam_size, float patience);

// Greedy (temperature 0) or sampling at `temperature` with `count`
// independent samples; returns them best first.
std::vector<Hypothesis> sample_search(SearchSetup& setup, float temperature, int count, std::uint64_t seed);

}  // namespace whisper::detail
