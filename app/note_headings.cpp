#include "app/note_headings.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "app/engine_hooks.h"

namespace omb::app {

namespace {

constexpr std::string_view kRule = "\u2500\u2500";  // "──"

std::string_view strip(std::string_view s, std::string_view ws = " \t\r\n\f\v") {
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The formats' headings, read once from the engine when it is there.
bool is_format_heading(std::string_view s) {
    static std::mutex mutex;
    static const std::set<std::string, std::less<>>* headings = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!headings) {
        if (!engine_hooks().format_headings) return false;
        const auto all = engine_hooks().format_headings();
        headings = new std::set<std::string, std::less<>>(all.begin(), all.end());
    }
    return headings->count(s) != 0;
}

}  // namespace

const std::vector<std::string>& known_note_headings() {
    static const std::vector<std::string> headings = {
        "Aktuellt", "Allmäntillstånd", "Psykiskt status", "Hjärta", "Lungor",
        "Buk", "Neurologi", "Hud", "Bedömning", "Ordination",
        "Funktionsnedsättning", "Aktivitetsbegränsning"};
    return headings;
}

bool is_note_heading_line(std::string_view line, std::string* name) {
    const std::string_view s = strip(line);
    if (s.size() > 2 * kRule.size() && s.substr(0, kRule.size()) == kRule &&
        s.substr(s.size() - kRule.size()) == kRule) {
        const std::string_view inner =
            strip(s.substr(kRule.size(), s.size() - 2 * kRule.size()), " \t");
        if (!inner.empty()) {
            if (name) *name = std::string(inner);
            return true;
        }
        return false;
    }
    const auto& known = known_note_headings();
    if (std::find(known.begin(), known.end(), s) != known.end() || is_format_heading(s)) {
        if (name) *name = std::string(s);
        return true;
    }
    return false;
}

}  // namespace omb::app
