// What the local client knows about local models, with its defaults: which
// count as small, their context windows and transcript word limits (from the
// engine's model tables), which get the large prompt and their size on disk
// (for the time-out). A name not listed is looked up by its base name (the
// part before the first ":").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omb::engine::ollama_models {

const std::vector<std::string>& small_models();
std::string base_name(std::string_view model);
bool is_small(std::string_view model);
bool is_large_prompt(std::string_view model);
int context_tokens(std::string_view model);          // default 8192
int max_words(std::string_view model);               // default 2000 small, else 6000
int size_mb(std::string_view model);                 // default 2000

}  // namespace omb::engine::ollama_models
