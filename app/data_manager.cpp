#include "app/data_manager.h"

#include <ctime>
#include <iostream>
#include <set>
#include <sys/stat.h>

#include "app/settings_keys.h"
#include "app/tcl_text.h"
#include "platform/atomic_file.h"
#include "platform/json_fields.h"
#include "platform/log_sink.h"
#include "platform/utf8.h"

namespace omb::app {
namespace fs = std::filesystem;

namespace {

std::string folded(std::string_view s) { return utf8_lower(s); }
std::string folded_query(std::string_view q) { return utf8_strip(utf8_lower(q)); }

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

ojson repaired(const ojson& v) {
    if (v.is_string()) return utf8_from_tcl(v.get_ref<const std::string&>());
    if (v.is_array()) {
        ojson out = ojson::array();
        for (const auto& e : v) out.push_back(repaired(e));
        return out;
    }
    if (v.is_object()) {
        ojson out = ojson::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[utf8_from_tcl(it.key())] = repaired(it.value());
        return out;
    }
    return v;
}

std::string local_time(const char* fmt) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// Depth first, in stored order; keys beginning with "_" are never templates.
template <typename Fn>
bool walk_templates(const ojson& tree, const std::string& path, Fn&& fn) {
    if (!tree.is_object()) return false;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const std::string& key = it.key();
        if (!key.empty() && key[0] == '_') continue;
        const ojson& item = it.value();
        if (!item.is_object()) continue;
        auto cat = item.find("category");
        if (cat != item.end() && cat->is_boolean() && cat->get<bool>()) {
            auto sub = item.find("templates");
            if (sub != item.end() &&
                walk_templates(*sub, path.empty() ? key : path + "/" + key, fn))
                return true;
            continue;
        }
        if (fn(path.empty() ? std::string("Root") : path, key, item)) return true;
    }
    return false;
}

bool erase_template(ojson& tree, std::string_view tkey) {
    if (!tree.is_object()) return false;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const std::string& key = it.key();
        if (!key.empty() && key[0] == '_') continue;
        ojson& item = it.value();
        if (!item.is_object()) continue;
        auto cat = item.find("category");
        if (cat != item.end() && cat->is_boolean() && cat->get<bool>()) {
            auto sub = item.find("templates");
            if (sub != item.end() && erase_template(*sub, tkey)) return true;
            continue;
        }
        if (key == tkey) {
            tree.erase(it);
            return true;
        }
    }
    return false;
}

std::string rstrip_chars(std::string s, std::string_view chars) {
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
    return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The name as id, unless another phrase (renamed since, or of the same name)
// already has it: then the first free "name-2", "name-3", ...
std::string free_id(const std::string& name, const std::set<std::string>& taken) {
    const std::string base = name.empty() ? std::string("fras") : name;
    std::string id = base;
    for (int i = 2; taken.count(id); ++i) id = base + "-" + std::to_string(i);
    return id;
}

}  // namespace

ojson parse_data_json(std::string_view text, int max_depth) {
    // Deeper files are refused while parsing: copying or freeing a value
    // nested without bound recurses once per level and overflows the stack.
    return ojson::parse(text, [max_depth](int depth, ojson::parse_event_t event, ojson&) {
        if ((event == ojson::parse_event_t::object_start || event == ojson::parse_event_t::array_start) &&
            depth >= max_depth)
            throw std::runtime_error("nested deeper than " + std::to_string(max_depth) + " levels");
        return true;
    });
}

std::string dump_json(const ojson& value) {
    try {
        return value.dump(2, ' ', false);
    } catch (const nlohmann::json::type_error&) {
        // Invalid UTF-8 somewhere (text straight from Tcl): repair and write.
        return repaired(value).dump(2, ' ', false);
    }
}

ojson DataManager::default_data() {
    ojson d = ojson::object();
    d["phrases"] = ojson::array(
        {ojson{{"id", "ex1"}, {"name", "ex1"}, {"content", "Exempelfras. Redigera omb_data.json."}}});
    ojson tmpl = {{"name", "Testmall"},
                  {"shortcut", "t"},
                  {"steps", ojson::array({ojson{{"label", "Exempel steg"}, {"text", "Test"}}})}};
    d["nytt_items"] = ojson{{"Exempel", ojson{{"category", true}, {"templates", ojson{{"Testmall", tmpl}}}}}};
    d["lakemedel"] = ojson::array();
    return d;
}

DataManager::DataManager(fs::path path, std::ostream* out)
    : filepath(std::move(path)), out_(out) {
    // Saves cut off by a kill leave their temporary files beside the data file.
    if (int n = platform::remove_stale_temp_files(filepath); n > 0)
        print("  Tog bort " + std::to_string(n) + " kvarlämnade temporära filer vid " + filepath.string());
    load();
}

void DataManager::print(const std::string& line) const {
    if (out_) *out_ << (line + "\n") << std::flush;
    else platform::log_line(line);
}

void DataManager::load() {
    unsaved_ = false;  // memory is replaced by the file's content
    std::error_code ec;
    if (!fs::exists(filepath, ec)) platform::write_file_atomic(filepath, dump_json(default_data()));

    ojson d;
    try {
        d = parse_data_json(platform::read_file(filepath));
        if (!d.is_object()) throw std::runtime_error("the top level is not an object");
    } catch (const std::exception& e) {
        print("Fel vid läsning av " + filepath.string() + ": " + e.what());
        phrases = ojson::array();
        nytt_items = ojson::object();
        lakemedel = ojson::array();
        lakemedel_imported.clear();
        lakemedel_count = 0;
        // Seen once is enough while the same file stays unreadable.
        if (!load_failed_) failure_seen_ = false;
        load_failed_ = true;
        load_error_ = e.what();
        aside_path_ = free_aside_name();
        return;
    }
    // A part of the wrong type takes its default; the other parts are kept as read.
    auto part = [&](const char* key, bool (ojson::*is_type)() const noexcept, ojson fallback) {
        auto it = d.find(key);
        if (it == d.end()) return fallback;
        if (((*it).*is_type)()) return std::move(*it);
        print(std::string("Varning: \"") + key + "\" i " + filepath.string() +
              " har fel typ och läses som tom");
        return fallback;
    };
    phrases = part("phrases", &ojson::is_array, ojson::array());
    nytt_items = part("nytt_items", &ojson::is_object, ojson::object());
    lakemedel = part("lakemedel", &ojson::is_array, ojson::array());
    ojson imported = part("lakemedel_imported", &ojson::is_string, "");
    lakemedel_imported = imported.get<std::string>();
    ojson count = part("lakemedel_count", &ojson::is_number_integer, 0);
    lakemedel_count = count.is_number_unsigned() && count.get<std::uint64_t>() > INT64_MAX
                          ? 0 : count.get<std::int64_t>();
    give_phrases_unique_ids();
    load_failed_ = false;
    failure_seen_ = false;
    load_error_.clear();
    aside_path_.clear();
}

void DataManager::give_phrases_unique_ids() {
    // The first phrase holding an id keeps it; phrases without one, or with
    // one taken earlier, get a free id made from their name. Saved with the
    // next save.
    std::set<std::string> taken;
    std::vector<ojson*> fresh;
    for (auto& ph : phrases) {
        if (!ph.is_object()) continue;  // not a phrase: kept as it stands, not shown
        const std::string id = json_text(ph, "id");
        if (id.empty() || !taken.insert(id).second) fresh.push_back(&ph);
    }
    for (ojson* ph : fresh) {
        std::string id = free_id(json_text(*ph, "name"), taken);
        taken.insert(id);
        (*ph)["id"] = id;
    }
}

fs::path DataManager::free_aside_name() const {
    std::error_code ec;
    std::string base = platform::resolve_link_target(filepath).string() + ".broken-" + local_time("%Y%m%d-%H%M%S");
    fs::path aside = base;
    for (int i = 2; fs::exists(fs::symlink_status(aside, ec)); ++i) aside = base + "-" + std::to_string(i);
    return aside;
}

std::string DataManager::serialize() const {
    ojson d = ojson::object();
    d["phrases"] = phrases;
    d["nytt_items"] = nytt_items;
    d["lakemedel"] = lakemedel;
    d["lakemedel_imported"] = lakemedel_imported;
    d["lakemedel_count"] = lakemedel_count;
    return dump_json(d);
}

void DataManager::move_broken_file_aside() {
    // The file itself moves, also when the data file is a link to it.
    const fs::path real = platform::resolve_link_target(filepath);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(real, ec))) {
        load_failed_ = false;
        return;
    }
    fs::path aside = aside_path_;
    if (aside.empty() || fs::exists(fs::symlink_status(aside, ec))) aside = free_aside_name();
    fs::rename(real, aside);  // throws: a save never overwrites the unread file
    print("  ⚠ Oläsbar datafil flyttad åt sidan: " + aside.string());
    load_failed_ = false;
    aside_path_ = aside;
}

void DataManager::save() {
    if (load_failed_ && !failure_seen_)
        throw std::runtime_error("the data file " + filepath.string() +
                                 " could not be read and the user has not been told yet: nothing is saved");
    unsaved_ = true;
    std::string content = serialize();
    if (load_failed_) move_broken_file_aside();
    platform::write_file_atomic(filepath, content);
    unsaved_ = false;
}

// ---- phrases ----

template <typename Undo>
void DataManager::save_or_undo(Undo&& undo) {
    const bool was_unsaved = unsaved_;
    try {
        save();
    } catch (...) {
        undo();
        unsaved_ = was_unsaved;
        throw;
    }
}

const ojson* DataManager::find_best_match(std::string_view query) const {
    std::string q = folded_query(query);
    if (q.empty()) return nullptr;
    for (int pass = 0; pass < 4; ++pass) {
        for (const auto& ph : phrases) {
            std::string name = folded(json_text(ph, "name"));
            bool hit = false;
            switch (pass) {
                case 0: hit = name == q; break;
                case 1: hit = starts_with(name, q); break;
                case 2: hit = contains(name, q); break;
                default: hit = contains(folded(json_text(ph, "content")), q); break;
            }
            if (hit) return &ph;
        }
    }
    return nullptr;
}

bool DataManager::update_phrase(std::string_view phrase_id, std::string_view new_name,
                                std::string_view new_content) {
    for (auto& ph : phrases) {
        if (json_text(ph, "id") == phrase_id) {
            ojson before = ph;
            ph["name"] = std::string(new_name);
            ph["content"] = std::string(new_content);
            save_or_undo([&] { ph = std::move(before); });
            return true;
        }
    }
    return false;
}

ojson DataManager::add_phrase(std::string_view name, std::string_view content) {
    std::set<std::string> ids;
    for (const auto& ph : phrases) ids.insert(json_text(ph, "id"));
    const std::string id = free_id(std::string(name), ids);
    ojson rec = {{"id", id}, {"name", std::string(name)}, {"content", std::string(content)}};
    phrases.push_back(rec);
    save_or_undo([&] { phrases.erase(phrases.size() - 1); });
    return rec;
}

void DataManager::delete_phrase(std::string_view phrase_id) {
    ojson kept = ojson::array();
    for (const auto& ph : phrases)
        if (json_text(ph, "id") != phrase_id) kept.push_back(ph);
    kept.swap(phrases);
    save_or_undo([&] { phrases = std::move(kept); });
}

std::vector<ojson> DataManager::search_phrases(std::string_view query) const {
    std::string q = folded_query(query);
    std::vector<ojson> out;
    for (const auto& ph : phrases) {
        if (q.empty() || contains(folded(json_text(ph, "name")), q) ||
            contains(folded(json_text(ph, "id")), q) || contains(folded(json_text(ph, "content")), q))
            out.push_back(ph);
    }
    return out;
}

// ---- template tree ----

std::optional<ojson> DataManager::get_nytt_template(std::string_view tkey) const {
    std::optional<ojson> found;
    walk_templates(nytt_items, "", [&](const std::string&, const std::string& key, const ojson& t) {
        if (key != tkey) return false;
        found = t;
        return true;
    });
    return found;
}

std::vector<NyttTemplateRef> DataManager::iter_nytt_templates() const {
    std::vector<NyttTemplateRef> out;
    walk_templates(nytt_items, "", [&](const std::string& path, const std::string& key, const ojson& t) {
        out.push_back({path, key, t});
        return false;
    });
    return out;
}

std::size_t DataManager::count_nytt_templates() const { return iter_nytt_templates().size(); }

bool DataManager::delete_nytt_template(std::string_view tkey) {
    if (!erase_template(nytt_items, tkey)) return false;
    save();
    return true;
}

std::vector<std::string> DataManager::get_nytt_categories() const {
    std::vector<std::string> out;
    for (auto it = nytt_items.begin(); it != nytt_items.end(); ++it)
        if (it.key().empty() || it.key()[0] != '_') out.push_back(it.key());
    return out;
}

// ---- medication list ----

ojson DataManager::add_lakemedel(std::string_view name, std::string_view search) {
    ojson rec = {{"name", std::string(name)}, {"search", std::string(search)}};
    lakemedel.push_back(rec);
    save();
    return rec;
}

bool DataManager::delete_lakemedel(std::size_t index) {
    if (index >= lakemedel.size()) return false;
    lakemedel.erase(index);
    save();
    return true;
}

bool DataManager::update_lakemedel(std::size_t index, std::string_view name, std::string_view search) {
    if (index >= lakemedel.size()) return false;
    lakemedel[index] = ojson{{"name", std::string(name)}, {"search", std::string(search)}};
    save();
    return true;
}

std::optional<ojson> DataManager::duplicate_lakemedel(std::size_t index) {
    if (index >= lakemedel.size()) return std::nullopt;
    const ojson& src = lakemedel[index];
    ojson copy = {{"name", json_text(src, "name") + " (kopia)"}, {"search", json_text(src, "search")}};
    lakemedel.insert(lakemedel.begin() + static_cast<std::ptrdiff_t>(index) + 1, copy);
    save();
    return copy;
}

std::vector<std::pair<std::size_t, ojson>> DataManager::search_lakemedel(std::string_view query) const {
    std::string q = folded_query(query);
    std::vector<std::pair<std::size_t, ojson>> out;
    for (std::size_t i = 0; i < lakemedel.size(); ++i) {
        const ojson& rec = lakemedel[i];
        if (q.empty() || contains(folded(json_text(rec, "name")), q) ||
            contains(folded(json_text(rec, "search")), q))
            out.emplace_back(i, rec);
    }
    return out;
}

std::optional<ojson> DataManager::parse_kloka_listan_entry(std::string_view raw_name) {
    std::string text = utf8_strip(raw_name);
    if (text.size() < 3 || utf8_lower(text.substr(0, 3)) != "sll") return std::nullopt;
    if (contains(text, "Se mapp") || contains(text, "se mapp")) return std::nullopt;
    for (std::string_view prefix : {"SLL ", "SLL. ", "SLL."}) {
        if (starts_with(text, prefix)) {
            text.erase(0, prefix.size());
            break;
        }
    }
    std::size_t paren = text.find('(');
    std::string head = paren != std::string::npos && paren > 0 ? text.substr(0, paren) : text;
    std::string search = rstrip_chars(head, " ,.");
    // An abbreviation's closing full stop belongs to the search term.
    std::string kept = rstrip_chars(head, " ,");
    if (!kept.empty() && kept.back() == '.' && (search.empty() || search.back() != '.')) search = kept;
    return ojson{{"name", utf8_strip(text)}, {"search", utf8_strip(search)}};
}

ImportResult DataManager::import_lakemedel_from_list(const std::vector<std::string>& raw_names) {
    ImportResult r;
    ojson list = ojson::array();
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& raw : raw_names) {
        auto rec = parse_kloka_listan_entry(raw);
        if (!rec) {
            ++r.skipped;
            continue;
        }
        auto key = std::make_pair(json_text(*rec, "name"), json_text(*rec, "search"));
        if (!seen.insert(key).second) {
            ++r.duplicates;
            continue;
        }
        list.push_back(std::move(*rec));
    }
    r.imported = static_cast<int>(list.size());
    lakemedel = std::move(list);
    lakemedel_imported = local_time("%Y-%m-%dT%H:%M:%S");
    lakemedel_count = r.imported;
    save();
    return r;
}

// ---- settings ----

const ojson& DataManager::settings() const {
    static const ojson empty = ojson::object();
    const ojson* s = json_field(nytt_items, settings_key::settings_object);
    return s && s->is_object() ? *s : empty;
}

ojson DataManager::get_setting(std::string_view key, const ojson& fallback) const {
    const ojson* v = json_field(settings(), key);
    return v ? *v : fallback;
}

std::string DataManager::setting_text(std::string_view key, std::string_view fallback) const {
    return json_text(settings(), key, fallback);
}

bool DataManager::setting_bool(std::string_view key, bool fallback) const {
    return json_bool(settings(), key, fallback);
}

std::int64_t DataManager::setting_int(std::string_view key, std::int64_t fallback) const {
    return json_int(settings(), key, fallback);
}

std::vector<std::string> DataManager::setting_list(std::string_view key) const {
    return json_text_list(settings(), key);
}

void DataManager::set_setting(std::string_view key, ojson value) {
    const std::string object_key(settings_key::settings_object);
    const ojson* s = json_field(nytt_items, object_key);
    if (!s || !s->is_object()) nytt_items[object_key] = ojson::object();
    nytt_items[object_key][std::string(key)] = std::move(value);
    save();
}

}  // namespace omb::app
