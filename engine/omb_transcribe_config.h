// The engine settings: one flat record of nineteen keys with their defaults.
// Every engine object takes its own copy at construction.
#pragma once

#include <nlohmann/json.hpp>

namespace omb::engine {

// model, language, device, compute_type, sample_rate, channels, audio_device,
// vad_threshold, min_silence_ms, llm_enabled, llm_url, llm_model, llm_timeout,
// diarization, hf_token, journal_headings, filter_phrases, filler_words,
// corrections (an object whose pairs apply in order).
const nlohmann::ordered_json& DEFAULT_CONFIG();

}  // namespace omb::engine
