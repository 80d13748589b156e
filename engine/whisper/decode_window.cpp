#include "engine/whisper/decoder_api.h"
#include "engine/whisper/logit_rules.h"
#include "engine/whisper/search.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace whisper {

namespace {

void check_options(const DecodeOptions& o) {
    if (o.beam_size < 1) throw std::invalid_argument("decode: beam_size must be at least 1");
    if (!(o.patience > 0.0f)) throw std::invalid_argument("decode: patience must be positive");
    if (!(o.repetition_penalty > 0.0f)) throw std::invalid_argument("decode: repetition_penalty must be positive");
    if (o.no_repeat_ngram_size < 0) throw std::invalid_argument("decode: no_repeat_ngram_size must not be negative");
    if (!(o.temperature >= 0.0f) || !std::isfinite(o.temperature))
        throw std::invalid_argument("decode: temperature must be zero or positive");
    if (o.best_of < 1) throw std::invalid_argument("decode: best_of must be at least 1");
    if (o.max_length < 2) throw std::invalid_argument("decode: max_length is too small");
}

// Probability of the no-speech token in an unprocessed row.
float no_speech_probability(std::span<const float> row, int no_speech) {
    if (no_speech < 0 || static_cast<std::size_t>(no_speech) >= row.size()) return 0.0f;
    const float top = *std::max_element(row.begin(), row.end());
    double sum = 0.0;
    for (float x : row) sum += std::exp(static_cast<double>(x) - top);
    return static_cast<float>(std::exp(static_cast<double>(row[static_cast<std::size_t>(no_speech)]) - top) / sum);
}

}  // namespace

DecodeResult decode_window(const Model& model, std::shared_ptr<const EncodedWindow> window,
                           const std::vector<int>& prompt, const DecodeOptions& options,
                           const SpecialTokens& special) {
    check_options(options);
    if (special.eot < 0 || special.sot < 0 || special.no_timestamps < 0 || special.timestamp_begin < 0)
        throw std::invalid_argument("decode: special token ids are missing");
    const int vocab = model.dims().n_vocab;
    for (int t : prompt)
        if (t < 0 || t >= vocab) throw std::invalid_argument("decode: prompt token " + std::to_string(t) + " is outside the vocabulary");

    // The start sequence runs through the last task token; what follows is a
    // forced prefix.
    const auto sot_at = std::find(prompt.begin(), prompt.end(), special.sot);
    if (sot_at == prompt.end()) throw std::invalid_argument("decode: the prompt has no start-of-transcript token");
    const std::size_t sot_index = static_cast<std::size_t>(sot_at - prompt.begin());
    std::size_t prompt_length = sot_index;
    while (prompt_length < prompt.size() && prompt[prompt_length] >= special.sot &&
           prompt[prompt_length] <= special.no_timestamps)
        ++prompt_length;
    const std::size_t start_step = prompt_length - 1;
    // At most half the length limit is generated, and the prompt and the
    // generated tokens together stay within both the limit and the model's
    // text context.
    const int max_steps = std::min({options.max_length / 2, options.max_length - static_cast<int>(start_step),
                                    model.dims().n_text_ctx - static_cast<int>(start_step)});
    if (max_steps < 1) throw std::invalid_argument("decode: the prompt fills the text context");

    std::unique_ptr<DecoderState> state = model.start(std::move(window));
    DecodeResult result;

    // The prompt before the start token fills the cache; the row at the
    // start-of-transcript token gives the no-speech probability.
    std::vector<float> logits;
    bool no_speech_pending = true;
    if (start_step > 0) {
        if (sot_index < start_step) {
            state->forward({std::vector<int>(prompt.begin(), prompt.begin() + static_cast<std::ptrdiff_t>(sot_index) + 1)},
                           logits);
            result.no_speech_prob = no_speech_probability(logits, special.no_speech);
            no_speech_pending = false;
            if (sot_index + 1 < start_step)
                state->forward({std::vector<int>(prompt.begin() + static_cast<std::ptrdiff_t>(sot_index) + 1,
                                                 prompt.begin() + static_cast<std::ptrdiff_t>(start_step))},
                               logits);
        } else {
            state->forward({std::vector<int>(prompt.begin(), prompt.begin() + static_cast<std::ptrdiff_t>(start_step))},
                           logits);
        }
    }

    detail::SearchSetup setup;
    setup.state = state.get();
    setup.threads = threads_of(model);
    setup.start_token = prompt[start_step];
    setup.prefix.assign(prompt.begin() + static_cast<std::ptrdiff_t>(prompt_length), prompt.end());
    setup.max_steps = max_steps;
    setup.eot = special.eot;
    setup.length_penalty = options.length_penalty;
    if (no_speech_pending)
        setup.on_first_logits = [&](std::span<const float> row) {
            result.no_speech_prob = no_speech_probability(row, special.no_speech);
        };

    LogitRules& rules = setup.rules;
    rules.repetition_penalty = options.repetition_penalty;
    rules.no_repeat_ngram_size = options.no_repeat_ngram_size;
    rules.suppress = options.suppress_tokens;
    if (options.suppress_blank) {
        if (special.blank >= 0) rules.suppress_begin.push_back(special.blank);
        rules.suppress_begin.push_back(special.eot);
    }
    rules.sample_begin = static_cast<int>(setup.prefix.size());
    rules.timestamps = setup.start_token != special.no_timestamps;
    rules.eot = special.eot;
    rules.no_timestamps = special.no_timestamps;
    rules.timestamp_begin = special.timestamp_begin;
    rules.max_initial_timestamp =
        options.max_initial_timestamp_index >= 0 ? special.timestamp_begin + options.max_initial_timestamp_index : -1;

    std::vector<detail::Hypothesis> hyps;
    if (options.temperature > 0.0f)
        hyps = detail::sample_search(setup, options.temperature, options.best_of, options.seed);
    else if (options.beam_size == 1)
        hyps = detail::sample_search(setup, 0.0f, 1, options.seed);
    else
        hyps = detail::beam_search(setup, options.beam_size, options.patience);
    if (hyps.empty()) throw std::logic_error("decode: no hypothesis finished");

    const detail::Hypothesis& best = hyps.front();
    result.tokens = best.tokens;
    result.score = best.score;
    result.sum_logprob = best.logprob;
    result.avg_logprob = result.sum_logprob / static_cast<double>(best.tokens.size() + 1);
    return result;
}

}  // namespace whisper
