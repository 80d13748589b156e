// The data store over omb_data.json: the phrase library, the template tree
// (whose "_settings" entry holds every setting of the program) and the
// medication list with its import data. The whole file is rewritten on every
// change. Owned by the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace omb::app {

using ojson = nlohmann::ordered_json;

// One template of the tree, as iter_nytt_templates yields it.
struct NyttTemplateRef {
    std::string path;  // category keys joined by "/", "Root" at the top level
    std::string key;
    ojson tmpl;
};

struct ImportResult {
    int imported = 0;
    int skipped = 0;
    int duplicates = 0;
};

class DataManager {
public:
    // Sets the path and loads the file (writing the default file when it is
    // missing; a failure to write it throws).
    explicit DataManager(std::filesystem::path filepath, std::ostream* out = nullptr);

    const std::filesystem::path filepath;
    ojson phrases = ojson::array();       // list of {id, name, content}
    ojson nytt_items = ojson::object();   // template tree with "_settings"
    ojson lakemedel = ojson::array();     // list of {name, search}
    std::string lakemedel_imported;
    std::int64_t lakemedel_count = 0;

    // (Re)reads the file. A part of the wrong type takes its default and the
    // rest is kept; phrases without an id, or with one taken earlier, get a
    // free one. A file that is not a JSON object (or is nested deeper than any
    // real one) is unreadable: the error is printed, the store is left empty,
    // the file is not touched, and the first save moves it aside, but only once
    // the user has been told (mark_load_failure_seen).
    void load();
    // Rewrites the whole file. Throws on failure, and while an unreadable file
    // has not been shown to the user; memory keeps the change (phrase changes
    // excepted, see below).
    void save();
    // True while the last load failed and the broken file has not been moved aside.
    bool last_load_failed() const { return load_failed_; }
    // What was wrong with the unreadable file, and the name it is moved to
    // (once moved: where it is).
    const std::string& load_error() const { return load_error_; }
    const std::filesystem::path& broken_file_aside() const { return aside_path_; }
    // The user has seen that the file could not be read: saves may go ahead.
    void mark_load_failure_seen() { failure_seen_ = true; }
    bool load_failure_seen() const { return failure_seen_; }
    // True while memory holds a change whose save failed; a reload would lose it.
    bool has_unsaved_changes() const { return unsaved_; }

    // Phrases. A change whose save fails is undone in memory too, before the
    // exception reaches the caller: the list stays what the file holds, and
    // trying again applies the change once.
    const ojson* find_best_match(std::string_view query) const;
    bool update_phrase(std::string_view phrase_id, std::string_view new_name,
                       std::string_view new_content);
    ojson add_phrase(std::string_view name, std::string_view content);
    void delete_phrase(std::string_view phrase_id);
    std::vector<ojson> search_phrases(std::string_view query) const;

    // Template tree (keys beginning with "_" are never templates).
    std::optional<ojson> get_nytt_template(std::string_view tkey) const;
    std::vector<NyttTemplateRef> iter_nytt_templates() const;
    std::size_t count_nytt_templates() const;
    bool delete_nytt_template(std::string_view tkey);
    std::vector<std::string> get_nytt_categories() const;

    // Medication list.
    ojson add_lakemedel(std::string_view name, std::string_view search);
    bool delete_lakemedel(std::size_t index);
    bool update_lakemedel(std::size_t index, std::string_view name, std::string_view search);
    std::optional<ojson> duplicate_lakemedel(std::size_t index);
    std::vector<std::pair<std::size_t, ojson>> search_lakemedel(std::string_view query) const;
    ImportResult import_lakemedel_from_list(const std::vector<std::string>& raw_names);
    static std::optional<ojson> parse_kloka_listan_entry(std::string_view raw_name);

    // The settings object (nytt_items -> _settings); a missing object reads as
    // empty. Keys: app/settings_keys.h.
    const ojson& settings() const;
    ojson get_setting(std::string_view key, const ojson& fallback = nullptr) const;
    // Typed readers: the stored value, or `fallback` when the key is missing
    // or holds another type.
    std::string setting_text(std::string_view key, std::string_view fallback = {}) const;
    bool setting_bool(std::string_view key, bool fallback = false) const;
    std::int64_t setting_int(std::string_view key, std::int64_t fallback = 0) const;
    // The text items of a list setting (other items left out).
    std::vector<std::string> setting_list(std::string_view key) const;
    // Creates the settings object when missing, sets `key` and saves.
    void set_setting(std::string_view key, ojson value);

    // The file's content as save() writes it.
    std::string serialize() const;
    // The default data file.
    static ojson default_data();

private:
    void print(const std::string& line) const;
    void move_broken_file_aside();
    void give_phrases_unique_ids();
    template <typename Undo>
    void save_or_undo(Undo&& undo);
    std::filesystem::path free_aside_name() const;

    std::ostream* out_;
    bool load_failed_ = false;
    bool failure_seen_ = false;
    std::string load_error_;
    std::filesystem::path aside_path_;
    bool unsaved_ = false;
};

// Parses the data file's JSON text; a value nested `max_depth` levels or
// deeper is refused like text that is not JSON.
ojson parse_data_json(std::string_view text, int max_depth = 200);

// Writes JSON text the way the data file is written: 2-space indentation,
// non-ASCII kept as it is. Text that is not valid UTF-8 (Tcl's internal form
// with surrogate pairs, or stray bytes) is repaired first.
std::string dump_json(const ojson& value);

}  // namespace omb::app
