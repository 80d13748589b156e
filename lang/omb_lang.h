// Language packs: lang/index.json lists the languages, lang/<code>.json holds
// one language's speech models, prompts, cue lists and user-interface texts.
// The index is read once when the module is loaded; a pack is read the first
// time it is asked for and kept for the rest of the run. A language without a
// usable pack falls back to the Swedish one. No Tk here: the engine uses it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace omb::lang {

// A pack as read from its file. Packs are shared and never changed once read.
using Pack = std::shared_ptr<const nlohmann::ordered_json>;

struct LanguageEntry {
    std::string code;
    std::string name;
    std::string flag;
    bool has_takecare = false;
};

// The module's state over one pack folder: the index and the pack cache.
// Notices are printed to `out` (by default as console lines, on standard output).
class PackFolder {
public:
    explicit PackFolder(std::filesystem::path folder, std::ostream* out = nullptr);

    const std::filesystem::path& folder() const { return folder_; }

    // The read-only language table (LANGUAGES). Membership, size and keys come
    // from the index and never read a pack.
    bool contains(std::string_view code) const;
    std::size_t size() const { return index_.size(); }
    std::vector<std::string> keys() const;
    // The pack of `code`, read on first use; throws std::out_of_range when it
    // cannot be had.
    Pack at(std::string_view code) const;
    // The pack of `code`, or `fallback` when it cannot be had.
    Pack get(std::string_view code, Pack fallback = nullptr) const;
    // (code, pack) for every indexed language whose pack can be had.
    std::vector<std::pair<std::string, Pack>> items() const;
    // For every indexed language its pack, or null.
    std::vector<Pack> values() const;

    // The pack of `code`, else the Swedish pack, else an empty pack (with a notice).
    Pack get_language(std::string_view code) const;
    // Every language of the index in the index's order; reads no pack.
    std::vector<LanguageEntry> get_available_languages() const { return index_; }
    std::string get_ui_string(std::string_view lang_code, std::string_view key,
                              std::string_view fallback = "") const;
    std::vector<std::string> get_headings(std::string_view lang_code) const;
    std::string get_system_prompt(std::string_view lang_code) const;
    bool has_takecare(std::string_view lang_code) const;

private:
    Pack load_language(std::string_view code) const;
    void print(const std::string& line) const;

    std::filesystem::path folder_;
    std::ostream* out_;
    std::vector<LanguageEntry> index_;
    mutable std::mutex cache_mutex_;
    mutable std::map<std::string, Pack, std::less<>> cache_;
};

// True when `code` may name a pack file: letters, optionally a region
// ("sv", "pt-BR", "zh_Hant"). Anything else is treated as a missing pack.
bool is_language_code(std::string_view code);

// Loads the module over `folder` (reads its index). Called once at start-up;
// without it the first use loads <program folder>/lang.
void load_module(const std::filesystem::path& folder);
// The loaded module.
const PackFolder& module();

// The module's functions, over the loaded module.
Pack get_language(std::string_view code);
std::vector<LanguageEntry> get_available_languages();
std::string get_ui_string(std::string_view lang_code, std::string_view key,
                          std::string_view fallback = "");
std::vector<std::string> get_headings(std::string_view lang_code);
std::string get_system_prompt(std::string_view lang_code);
bool has_takecare(std::string_view lang_code);
// The language table.
inline const PackFolder& LANGUAGES() { return module(); }

}  // namespace omb::lang
