// The JSON files beside the weights in a model snapshot: config.json (either
// the Hugging Face keys, the CTranslate2 keys, or both), preprocessor_config.json
// and generation_config.json. Every file and every key may be missing; a key
// of the wrong type or out of range is an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace whisper {

struct ModelConfig {
    // Network shape (config.json, Hugging Face keys). Checked against the weights.
    std::optional<int> d_model, encoder_layers, decoder_layers, encoder_heads, decoder_heads;
    std::optional<int> encoder_ffn, decoder_ffn, num_mel_bins, max_source_positions, max_target_positions;
    std::optional<int> vocab_size;
    std::optional<double> layer_norm_epsilon;
    std::optional<std::string> activation;  // "gelu" is the only one Whisper uses

    // Decoding facts: generation_config.json first, then the CTranslate2 keys
    // (suppress_ids, suppress_ids_begin, lang_ids), then the Hugging Face ones.
    std::optional<std::vector<int>> suppress_tokens;
    std::optional<std::vector<int>> begin_suppress_tokens;
    std::vector<int> lang_ids;  // sorted
    std::vector<std::pair<int, int>> alignment_heads;
    std::optional<int> max_initial_timestamp_index;
    std::optional<int> decoder_start_token_id, eos_token_id, no_timestamps_token_id;

    // preprocessor_config.json.
    std::optional<int> feature_size;
    int sampling_rate = 16000;
    int hop_length = 160;
    int n_fft = 400;
    int chunk_length = 30;
};

// Each parser adds what its file holds to `cfg`; throws std::runtime_error
// naming the file and key on malformed content.
void parse_config_json(std::string_view text, ModelConfig& cfg);
void parse_preprocessor_json(std::string_view text, ModelConfig& cfg);
void parse_generation_json(std::string_view text, ModelConfig& cfg);

// Reads whichever of the three files exist in `dir`.
ModelConfig read_model_config(const std::string& dir);

}  // namespace whisper
