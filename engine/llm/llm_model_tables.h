// Per-model tables of the local note writer: which models count as small, and
// each model's context window and largest transcript.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::engine {

// The local models that count as small (one whole note at stop instead of
// chunk summaries).
const std::vector<std::string>& SMALL_MODELS();

// The part of a model name before the first ":" ("gemma4" of "gemma4:e4b").
std::string model_base_name(std::string_view model);

// Context window in tokens and largest transcript in words: looked up by the
// full name, then by the base name; nothing when neither is listed (the client
// then applies its own default).
std::optional<int> model_ctx(std::string_view model);
std::optional<int> model_max_words(std::string_view model);

}  // namespace omb::engine
