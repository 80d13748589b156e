#include "setup/model_tiers.h"

#include "lang/omb_lang.h"
#include "setup/hardware.h"

#include <regex>

namespace omb::setup {

const std::vector<KnownModel>& wizard_model_info() {
    static const std::vector<KnownModel> table = {
        {"gemma4:e4b", "Google Gemma 4 (4.5B)", "~3 GB"},
        {"gemma4:e2b", "Google Gemma 4 (2.3B)", "~1.5 GB"},
        {"gemma3:4b", "Google Gemma 3 (4B)", "~3 GB"},
        {"gemma3:1b", "Google Gemma 3 (1B)", "~1 GB"},
        {"mistral", "Mistral (7B)", "~4 GB"},
        {"llama3:8b", "Meta Llama 3 (8B)", "~4.7 GB"},
        {"llama3:latest", "Meta Llama 3", "~4.7 GB"},
        {"qwen2.5:7b", "Qwen 2.5 (7B)", "~4.4 GB"},
        {"qwen2.5:3b", "Qwen 2.5 (3B)", "~1.9 GB"},
    };
    return table;
}

const KnownModel* find_known_model(std::string_view id) {
    for (auto& m : wizard_model_info())
        if (m.id == id) return &m;
    return nullptr;
}

namespace {
std::string size_of(const std::string& id) {
    auto* m = find_known_model(id);
    return m ? std::string(m->size_text) : "?";
}
}  // namespace

std::vector<ModelTier> wizard_models(const std::string& primary_id, const std::string& small_id, int hw_tier) {
    const bool distinct = primary_id != small_id;
    std::vector<ModelTier> tiers(3);
    tiers[0] = {small_id, "Small", "~10s", size_of(small_id), hw_tier == 1, true};
    tiers[1] = {distinct ? primary_id : "", "Medium", "~20s", distinct ? size_of(primary_id) : "—",
                hw_tier == 2, hw_tier >= 2 && distinct};
    tiers[2] = {std::string(kBigModel), "Big", "~40s", "~4 GB", hw_tier == 3, hw_tier == 3};
    return tiers;
}

std::vector<ModelTier> wizard_models_for_language(std::string_view lang_code) {
    std::string primary(kDefaultPrimaryModel), small(kDefaultSmallModel);
    if (auto pack = lang::get_language(lang_code)) {
        if (auto it = pack->find("ollama_model"); it != pack->end() && it->is_string()) primary = *it;
        if (auto it = pack->find("ollama_model_small"); it != pack->end() && it->is_string()) small = *it;
    }
    return wizard_models(primary, small, get_hw_info().tier);
}

std::size_t preselected_tier(const std::vector<ModelTier>& tiers) {
    for (std::size_t i = 0; i < tiers.size(); ++i)
        if (tiers[i].is_default && tiers[i].available) return i;
    for (std::size_t i = 0; i < tiers.size(); ++i)
        if (tiers[i].available) return i;
    return 0;
}

std::string model_family(std::string_view id) { return std::string(id.substr(0, id.find(':'))); }

bool is_valid_model_id(std::string_view id) {
    static const std::regex pattern("^[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}$");
    return std::regex_match(id.begin(), id.end(), pattern);
}

std::vector<std::string> parse_model_list(std::string_view out) {
    std::vector<std::string> names;
    bool header = true;
    while (!out.empty()) {
        std::size_t nl = out.find('\n');
        std::string_view line = out.substr(0, nl);
        out = nl == std::string_view::npos ? std::string_view{} : out.substr(nl + 1);
        if (header) {
            header = false;
            continue;
        }
        std::size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string_view::npos) continue;
        std::size_t e = line.find_first_of(" \t\r", b);
        names.emplace_back(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    }
    return names;
}

bool is_model_installed(const std::vector<std::string>& listed, std::string_view wanted) {
    if (wanted.empty()) return false;
    auto full = [](std::string_view m) {
        std::string s(m);
        if (s.find(':') == std::string::npos) s += ":latest";
        return s;
    };
    const std::string w = full(wanted);
    for (auto& name : listed)
        if (full(name) == w) return true;
    return false;
}

bool is_family_installed(const std::vector<std::string>& listed, std::string_view wanted) {
    if (wanted.empty()) return false;
    const std::string f = model_family(wanted);
    for (auto& name : listed)
        if (model_family(name) == f) return true;
    return false;
}

}  // namespace omb::setup
