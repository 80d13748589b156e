#include "engine/llm/ollama_model_tables.h"

#include "engine/llm/llm_model_tables.h"

#include <algorithm>
#include <map>
#include <optional>

namespace omb::engine::ollama_models {
namespace {

const std::map<std::string, int, std::less<>> kSizeMb = {
    {"gemma3:1b", 815},  {"gemma2:2b", 1630}, {"gemma:2b", 1550},  {"gemma3n:e2b", 1700},
    {"gemma3:4b", 3100}, {"gemma4:e2b", 1500}, {"gemma4:e4b", 3000}, {"phi3:mini", 2500},
    {"phi4-mini", 2500}, {"qwen3.5:2b", 1500}, {"qwen3.5:4b", 2700}, {"mistral", 4100},
    {"llama3", 4700},    {"llama3:8b", 4700}};

const std::vector<std::string> kLargePrompt = {"llama3", "mistral", "llama3.1"};

std::optional<int> lookup(const std::map<std::string, int, std::less<>>& table, std::string_view model) {
    if (auto it = table.find(model); it != table.end()) return it->second;
    if (auto it = table.find(base_name(model)); it != table.end()) return it->second;
    return std::nullopt;
}

bool listed(const std::vector<std::string>& list, std::string_view model) {
    return std::find(list.begin(), list.end(), model) != list.end() ||
           std::find(list.begin(), list.end(), base_name(model)) != list.end();
}

}  // namespace

const std::vector<std::string>& small_models() { return SMALL_MODELS(); }

std::string base_name(std::string_view model) { return std::string(model.substr(0, model.find(':'))); }

bool is_small(std::string_view model) { return listed(small_models(), model); }
bool is_large_prompt(std::string_view model) { return listed(kLargePrompt, model); }
int context_tokens(std::string_view model) { return model_ctx(model).value_or(8192); }
int max_words(std::string_view model) {
    return model_max_words(model).value_or(is_small(model) ? 2000 : 6000);
}
int size_mb(std::string_view model) { return lookup(kSizeMb, model).value_or(2000); }

}  // namespace omb::engine::ollama_models
