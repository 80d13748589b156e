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

// The default llm_url: the local runtime at its usual address. A client given
// this address goes where OLLAMA_HOST says when that is set.
constexpr const char* kDefaultLlmUrl = "http://127.0.0.1:11434";

}  // namespace omb::engine
