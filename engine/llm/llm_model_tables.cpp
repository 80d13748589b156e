#include "engine/llm/llm_model_tables.h"

#include <map>

namespace omb::engine {
namespace {

struct Limits {
    int ctx;
    int max_words;
};

const std::map<std::string, Limits, std::less<>>& limits() {
    static const std::map<std::string, Limits, std::less<>> table = {
        {"gemma2:2b", {8192, 2000}},    {"gemma:2b", {8192, 2000}},
        {"gemma3:1b", {32768, 2000}},   {"gemma3n:e2b", {8192, 2000}},
        {"gemma3:4b", {16384, 6000}},   {"gemma4:e2b", {128000, 2000}},
        {"gemma4:e4b", {128000, 8000}}, {"phi3:mini", {4096, 1500}},
        {"phi4-mini", {16384, 4000}},   {"qwen3.5:2b", {32768, 4000}},
        {"qwen3.5:4b", {32768, 6000}},  {"mistral", {32768, 6000}},
        {"llama3", {8192, 3000}},       {"llama3:8b", {8192, 3000}},
    };
    return table;
}

const Limits* find_limits(std::string_view model) {
    const auto& t = limits();
    if (auto it = t.find(model); it != t.end()) return &it->second;
    if (auto it = t.find(model_base_name(model)); it != t.end()) return &it->second;
    return nullptr;
}

}  // namespace

const std::vector<std::string>& SMALL_MODELS() {
    static const std::vector<std::string> models = {
        "gemma:2b",   "gemma2:2b",  "gemma3:1b",  "gemma3:4b",  "phi3:mini",  "phi4-mini",
        "gemma4:e2b", "gemma4:e4b", "qwen3.5:2b", "qwen3.5:4b", "gemma3n:e2b"};
    return models;
}

std::string model_base_name(std::string_view model) {
    return std::string(model.substr(0, model.find(':')));
}

std::optional<int> model_ctx(std::string_view model) {
    const Limits* l = find_limits(model);
    return l ? std::optional<int>(l->ctx) : std::nullopt;
}

std::optional<int> model_max_words(std::string_view model) {
    const Limits* l = find_limits(model);
    return l ? std::optional<int>(l->max_words) : std::nullopt;
}

}  // namespace omb::engine
