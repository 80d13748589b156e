// The three local-model tiers (Small, Medium, Big) the setup screens offer,
// the table of known local models, and when a model counts as installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::setup {

struct KnownModel {
    std::string_view id;
    std::string_view display_name;
    std::string_view size_text;
};

// The known local models, in display order.
const std::vector<KnownModel>& wizard_model_info();
// The entry for `id`, or none.
const KnownModel* find_known_model(std::string_view id);

struct ModelTier {
    std::string model_id;  // empty for a Medium tier that would repeat Small
    std::string label;     // "Small", "Medium", "Big"
    std::string time_estimate;
    std::string size_text;
    bool is_default = false;
    bool available = false;
};

inline constexpr std::string_view kDefaultPrimaryModel = "gemma4:e4b";
inline constexpr std::string_view kDefaultSmallModel = "gemma4:e2b";
inline constexpr std::string_view kBigModel = "mistral";

// Always Small, Medium, Big; a tier the hardware does not suit is not available.
std::vector<ModelTier> wizard_models(const std::string& primary_id, const std::string& small_id, int hardware_tier);

// The tiers for a language's pack (its ollama_model / ollama_model_small) on
// this computer.
std::vector<ModelTier> wizard_models_for_language(std::string_view lang_code);

// The tier a screen preselects: the default one when it is available, else
// the first available (Small always is).
std::size_t preselected_tier(const std::vector<ModelTier>& tiers);

// "gemma4" for "gemma4:e4b"; the whole id without a colon.
std::string model_family(std::string_view id);

// True for an id that may be handed to the runtime as one argument: a letter
// or digit first, then up to 127 of letters, digits and ". _ : / -".
bool is_valid_model_id(std::string_view id);

// The model names of `ollama list` output: the header line skipped, each
// further non-empty line's first field.
std::vector<std::string> parse_model_list(std::string_view list_stdout);

// Exact presence: `wanted` is listed, or a bare `wanted` is listed with
// ":latest". Another size of the same family is a different model.
bool is_model_installed(const std::vector<std::string>& listed, std::string_view wanted);

// Some listed model has the family of `wanted` (grouping only: clean-up).
bool is_family_installed(const std::vector<std::string>& listed, std::string_view wanted);

}  // namespace omb::setup
