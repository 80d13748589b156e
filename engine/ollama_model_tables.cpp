#include "engine/ollama_model_tables.h"

#include <algorithm>
#include <map>
#include <optional>

namespace omb::ollama_models {
namespace {

const std::map<std::string, int, std::less<>> kContext = {
    {"gemma2:2b", 8192},    {"gemma:2b", 8192},     {"gemma3:1b", 32768}, {"gemma3n:e2b", 8192},
    {"gemma3:4b", 16384},   {"gemma4:e2b", 128000}, {"gemma4:e4b", 128000}, {"phi3:mini", 4096},
    {"phi4-mini", 16384},   {"qwen3.5:2b", 32768},  {"qwen3.5:4b", 32768}, {"mistral", 32768},
    {"llama3", 8192},       {"llama3:8b", 8192}};

const std::map<std::string, int, std::less<>> kMaxWords = {
    {"gemma2:2b", 2000},  {"gemma:2b", 2000},   {"gemma3:1b", 2000},  {"gemma3n:e2b", 2000},
    {"gemma3:4b", 6000},  {"gemma4:e2b", 2000}, {"gemma4:e4b", 8000}, {"phi3:mini", 1500},
    {"phi4-mini", 4000},  {"qwen3.5:2b", 4000}, {"qwen3.5:4b", 6000}, {"mistral", 6000},
    {"llama3", 3000},     {"llama3:8b", 3000}};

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

const std::vector<std::string>& small_models() {
    static const std::vector<std::string> v = {"gemma:2b",   "gemma2:2b",  "gemma3:1b", "gemma3:4b",
                                               "phi3:mini",  "phi4-mini",  "gemma4:e2b", "gemma4:e4b",
                                               "qwen3.5:2b", "qwen3.5:4b", "gemma3n:e2b"};
    return v;
}

std::string base_name(std::string_view model) { return std::string(model.substr(0, model.find(':'))); }

bool is_small(std::string_view model) { return listed(small_models(), model); }
bool is_large_prompt(std::string_view model) { return listed(kLargePrompt, model); }
int context_tokens(std::string_view model) { return lookup(kContext, model).value_or(8192); }
int max_words(std::string_view model) {
    return lookup(kMaxWords, model).value_or(is_small(model) ? 2000 : 6000);
}
int size_mb(std::string_view model) { return lookup(kSizeMb, model).value_or(2000); }

}  // namespace omb::ollama_models
