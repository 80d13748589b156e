#include "model_config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace whisper {

namespace {

using nlohmann::json;

constexpr long long kMaxDim = 1 << 24;
constexpr long long kMaxTokenId = 1 << 24;

json parse_object(std::string_view text, const char* file) {
    json j;
    try {
        j = json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(file) + " is not valid JSON: " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error(std::string(file) + " is not a JSON object");
    return j;
}

[[noreturn]] void bad(const char* file, const std::string& key, const char* why) {
    throw std::runtime_error(std::string(file) + ": key \"" + key + "\" " + why);
}

// An integer in [lo, hi]; null counts as missing.
std::optional<int> get_int(const json& j, const std::string& key, const char* file, long long lo, long long hi) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) bad(file, key, "is not an integer");
    const long long v = it->get<long long>();
    if (v < lo || v > hi) bad(file, key, "is out of range");
    return static_cast<int>(v);
}

std::optional<std::vector<int>> get_ids(const json& j, const std::string& key, const char* file) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) bad(file, key, "is not a list");
    std::vector<int> out;
    for (const auto& v : *it) {
        if (!v.is_number_integer()) bad(file, key, "holds a non-integer");
        const long long x = v.get<long long>();
        if (x < -1 || x > kMaxTokenId) bad(file, key, "holds an out-of-range id");
        out.push_back(static_cast<int>(x));
    }
    return out;
}

std::vector<std::pair<int, int>> get_pairs(const json& j, const std::string& key, const char* file) {
    std::vector<std::pair<int, int>> out;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return out;
    if (!it->is_array()) bad(file, key, "is not a list");
    for (const auto& p : *it) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer() || !p[1].is_number_integer())
            bad(file, key, "holds an entry that is not a pair of integers");
        const long long a = p[0].get<long long>(), b = p[1].get<long long>();
        if (a < 0 || b < 0 || a > kMaxDim || b > kMaxDim) bad(file, key, "holds an out-of-range entry");
        out.emplace_back(static_cast<int>(a), static_cast<int>(b));
    }
    return out;
}

template <class T>
void set_if(std::optional<T>& dst, std::optional<T> v) {
    if (v) dst = std::move(v);
}

}  // namespace

void parse_config_json(std::string_view text, ModelConfig& cfg) {
    const char* f = "config.json";
    const json j = parse_object(text, f);
    set_if(cfg.d_model, get_int(j, "d_model", f, 1, kMaxDim));
    set_if(cfg.encoder_layers, get_int(j, "encoder_layers", f, 0, 4096));
    set_if(cfg.decoder_layers, get_int(j, "decoder_layers", f, 0, 4096));
    set_if(cfg.encoder_heads, get_int(j, "encoder_attention_heads", f, 1, 4096));
    set_if(cfg.decoder_heads, get_int(j, "decoder_attention_heads", f, 1, 4096));
    set_if(cfg.encoder_ffn, get_int(j, "encoder_ffn_dim", f, 1, kMaxDim));
    set_if(cfg.decoder_ffn, get_int(j, "decoder_ffn_dim", f, 1, kMaxDim));
    set_if(cfg.num_mel_bins, get_int(j, "num_mel_bins", f, 1, 4096));
    set_if(cfg.max_source_positions, get_int(j, "max_source_positions", f, 1, kMaxDim));
    set_if(cfg.max_target_positions, get_int(j, "max_target_positions", f, 1, kMaxDim));
    set_if(cfg.vocab_size, get_int(j, "vocab_size", f, 1, kMaxTokenId));
    set_if(cfg.decoder_start_token_id, get_int(j, "decoder_start_token_id", f, 0, kMaxTokenId));
    if (auto it = j.find("eos_token_id"); it != j.end() && it->is_number_integer())
        set_if(cfg.eos_token_id, get_int(j, "eos_token_id", f, 0, kMaxTokenId));
    if (auto it = j.find("layer_norm_epsilon"); it != j.end() && !it->is_null()) {
        if (!it->is_number() || !(it->get<double>() > 0.0) || it->get<double>() > 1.0)
            bad(f, "layer_norm_epsilon", "is not a small positive number");
        cfg.layer_norm_epsilon = it->get<double>();
    }
    if (auto it = j.find("activation_function"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) bad(f, "activation_function", "is not a string");
        cfg.activation = it->get<std::string>();
    }
    // CTranslate2's keys; generation_config.json, when read later, takes precedence.
    if (!cfg.suppress_tokens) set_if(cfg.suppress_tokens, get_ids(j, "suppress_ids", f));
    if (!cfg.suppress_tokens) set_if(cfg.suppress_tokens, get_ids(j, "suppress_tokens", f));
    if (!cfg.begin_suppress_tokens) set_if(cfg.begin_suppress_tokens, get_ids(j, "suppress_ids_begin", f));
    if (!cfg.begin_suppress_tokens) set_if(cfg.begin_suppress_tokens, get_ids(j, "begin_suppress_tokens", f));
    if (auto ids = get_ids(j, "lang_ids", f)) {
        cfg.lang_ids = *ids;
        std::sort(cfg.lang_ids.begin(), cfg.lang_ids.end());
    }
    auto heads = get_pairs(j, "alignment_heads", f);
    if (!heads.empty()) cfg.alignment_heads = std::move(heads);
}

void parse_preprocessor_json(std::string_view text, ModelConfig& cfg) {
    const char* f = "preprocessor_config.json";
    const json j = parse_object(text, f);
    set_if(cfg.feature_size, get_int(j, "feature_size", f, 1, 4096));
    if (auto v = get_int(j, "sampling_rate", f, 1, 1 << 20)) cfg.sampling_rate = *v;
    if (auto v = get_int(j, "hop_length", f, 1, 1 << 20)) cfg.hop_length = *v;
    if (auto v = get_int(j, "n_fft", f, 1, 1 << 20)) cfg.n_fft = *v;
    if (auto v = get_int(j, "chunk_length", f, 1, 3600)) cfg.chunk_length = *v;
}

void parse_generation_json(std::string_view text, ModelConfig& cfg) {
    const char* f = "generation_config.json";
    const json j = parse_object(text, f);
    set_if(cfg.suppress_tokens, get_ids(j, "suppress_tokens", f));
    set_if(cfg.begin_suppress_tokens, get_ids(j, "begin_suppress_tokens", f));
    set_if(cfg.max_initial_timestamp_index, get_int(j, "max_initial_timestamp_index", f, 0, 1 << 20));
    set_if(cfg.no_timestamps_token_id, get_int(j, "no_timestamps_token_id", f, 0, kMaxTokenId));
    set_if(cfg.decoder_start_token_id, get_int(j, "decoder_start_token_id", f, 0, kMaxTokenId));
    if (auto it = j.find("eos_token_id"); it != j.end() && it->is_number_integer())
        set_if(cfg.eos_token_id, get_int(j, "eos_token_id", f, 0, kMaxTokenId));
    if (cfg.lang_ids.empty()) {
        if (auto it = j.find("lang_to_id"); it != j.end() && it->is_object()) {
            for (const auto& [lang, id] : it->items()) {
                if (!id.is_number_integer() || id.get<long long>() < 0 || id.get<long long>() > kMaxTokenId)
                    bad(f, "lang_to_id", "holds an out-of-range id");
                cfg.lang_ids.push_back(id.get<int>());
            }
            std::sort(cfg.lang_ids.begin(), cfg.lang_ids.end());
        }
    }
    auto heads = get_pairs(j, "alignment_heads", f);
    if (!heads.empty()) cfg.alignment_heads = std::move(heads);
}

namespace {

std::optional<std::string> slurp(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

ModelConfig read_model_config(const std::string& dir) {
    ModelConfig cfg;
    const std::filesystem::path d(dir);
    // generation_config.json first: its lists win over the ones in config.json.
    if (auto t = slurp(d / "generation_config.json")) parse_generation_json(*t, cfg);
    if (auto t = slurp(d / "config.json")) parse_config_json(*t, cfg);
    if (auto t = slurp(d / "preprocessor_config.json")) parse_preprocessor_json(*t, cfg);
    return cfg;
}

}  // namespace whisper
