#include "lang/omb_lang.h"

#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/log_sink.h"

namespace omb::lang {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// Reads a UTF-8 JSON file; false when it is missing, unreadable or not valid
// JSON (invalid UTF-8 included).
bool read_json(const fs::path& path, ordered_json& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    try {
        out = ordered_json::parse(ss.str());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

fs::path program_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

}  // namespace

bool is_language_code(std::string_view code) {
    std::size_t i = 0;
    while (i < code.size() && is_alpha(code[i])) ++i;
    if (i < 2 || i > 8) return false;
    if (i == code.size()) return true;
    if (code[i] != '-' && code[i] != '_') return false;
    std::size_t region = code.size() - i - 1;
    if (region < 2 || region > 8) return false;
    for (std::size_t j = i + 1; j < code.size(); ++j)
        if (!is_alnum(code[j])) return false;
    return true;
}

PackFolder::PackFolder(fs::path folder, std::ostream* out)
    : folder_(std::move(folder)), out_(out) {
    fs::path index_path = folder_ / "index.json";
    ordered_json index;
    if (!read_json(index_path, index) || !index.is_object()) {
        print("  ⚠ omb_lang: index.json saknas (" + index_path.string() + ")");
        return;
    }
    for (auto it = index.begin(); it != index.end(); ++it) {
        const ordered_json& e = it.value();
        // One bad entry must not take the whole list with it.
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string() ||
            !e.contains("flag") || !e["flag"].is_string()) {
            print("  ⚠ omb_lang: index.json: posten '" + it.key() +
                  "' saknar name eller flag och hoppas över");
            continue;
        }
        LanguageEntry entry{it.key(), e["name"].get<std::string>(), e["flag"].get<std::string>(),
                            false};
        if (e.contains("has_takecare") && e["has_takecare"].is_boolean())
            entry.has_takecare = e["has_takecare"].get<bool>();
        index_.push_back(std::move(entry));
    }
}

void PackFolder::print(const std::string& line) const {
    if (out_) *out_ << (line + "\n") << std::flush;
    else platform::log_line(line);
}

Pack PackFolder::load_language(std::string_view code) const {
    // Held while the file is read: each pack is read once however many threads
    // ask for it at the same moment.
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto it = cache_.find(code);
    if (it != cache_.end()) return it->second;
    if (!is_language_code(code)) return nullptr;
    ordered_json pack;
    if (!read_json(folder_ / (std::string(code) + ".json"), pack) || !pack.is_object())
        return nullptr;  // not cached: a later call tries the file again
    Pack shared = std::make_shared<const ordered_json>(std::move(pack));
    cache_.emplace(std::string(code), shared);
    return shared;
}

bool PackFolder::contains(std::string_view code) const {
    for (const auto& e : index_)
        if (e.code == code) return true;
    return false;
}

std::vector<std::string> PackFolder::keys() const {
    std::vector<std::string> out;
    out.reserve(index_.size());
    for (const auto& e : index_) out.push_back(e.code);
    return out;
}

Pack PackFolder::at(std::string_view code) const {
    Pack p = load_language(code);
    if (!p) throw std::out_of_range("no language pack '" + std::string(code) + "'");
    return p;
}

Pack PackFolder::get(std::string_view code, Pack fallback) const {
    Pack p = load_language(code);
    return p ? p : fallback;
}

std::vector<std::pair<std::string, Pack>> PackFolder::items() const {
    std::vector<std::pair<std::string, Pack>> out;
    for (const auto& e : index_)
        if (Pack p = load_language(e.code)) out.emplace_back(e.code, std::move(p));
    return out;
}

std::vector<Pack> PackFolder::values() const {
    std::vector<Pack> out;
    for (const auto& e : index_) out.push_back(load_language(e.code));
    return out;
}

Pack PackFolder::get_language(std::string_view code) const {
    if (Pack p = get(code)) return p;
    if (Pack p = get("sv")) return p;
    print("  ⚠ omb_lang: Varken " + std::string(code) + " eller sv (fallback) kunde laddas");
    static const Pack empty = std::make_shared<const ordered_json>(ordered_json::object());
    return empty;
}

std::string PackFolder::get_ui_string(std::string_view lang_code, std::string_view key,
                                      std::string_view fallback) const {
    Pack p = get_language(lang_code);
    auto ui = p->find("ui");
    if (ui != p->end() && ui->is_object()) {
        auto v = ui->find(std::string(key));
        if (v != ui->end() && v->is_string()) return v->get<std::string>();
    }
    return std::string(fallback);
}

std::vector<std::string> PackFolder::get_headings(std::string_view lang_code) const {
    std::vector<std::string> out;
    Pack p = get_language(lang_code);
    auto h = p->find("headings");
    if (h != p->end() && h->is_array())
        for (const auto& v : *h)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

std::string PackFolder::get_system_prompt(std::string_view lang_code) const {
    Pack p = get_language(lang_code);
    auto v = p->find("system_prompt");
    return v != p->end() && v->is_string() ? v->get<std::string>() : std::string();
}

bool PackFolder::has_takecare(std::string_view lang_code) const {
    for (const auto& e : index_)
        if (e.code == lang_code) return e.has_takecare;
    return false;
}

namespace {
// Module objects are never freed: callers keep references, and no static
// destructor may run under a live worker at exit. A replaced module stays on
// the retired list, so it is kept on purpose rather than lost.
std::mutex g_module_mutex;
const PackFolder* g_module = nullptr;
std::vector<const PackFolder*>* g_retired = new std::vector<const PackFolder*>;
}  // namespace

void load_module(const fs::path& folder) {
    const PackFolder* m = new PackFolder(folder);
    std::lock_guard<std::mutex> lock(g_module_mutex);
    if (g_module) g_retired->push_back(g_module);
    g_module = m;
}

const PackFolder& module() {
    std::lock_guard<std::mutex> lock(g_module_mutex);
    if (!g_module) g_module = new PackFolder(program_folder() / "lang");
    return *g_module;
}

Pack get_language(std::string_view code) { return module().get_language(code); }
std::vector<LanguageEntry> get_available_languages() { return module().get_available_languages(); }
std::string get_ui_string(std::string_view lang_code, std::string_view key,
                          std::string_view fallback) {
    return module().get_ui_string(lang_code, key, fallback);
}
std::vector<std::string> get_headings(std::string_view lang_code) {
    return module().get_headings(lang_code);
}
std::string get_system_prompt(std::string_view lang_code) {
    return module().get_system_prompt(lang_code);
}
bool has_takecare(std::string_view lang_code) { return module().has_takecare(lang_code); }

}  // namespace omb::lang
