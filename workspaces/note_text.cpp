#include "workspaces/note_text.h"

#include <cstdio>

#include "app/note_headings.h"
#include "workspaces/text_util.h"

namespace omb::workspaces {

namespace {

bool taken_out(const std::string& key) {
    return key == kFunk || key == kAkt || key == kRemiss || (!key.empty() && key[0] == '_');
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

std::string heading_text(const engine::Note& note, std::string_view heading) {
    if (!note.is_object()) return {};
    auto it = note.find(std::string(heading));
    return it != note.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> shown_headings(const engine::Note& note) {
    std::vector<std::string> out;
    if (!note.is_object()) return out;
    for (auto it = note.begin(); it != note.end(); ++it)
        if (!taken_out(it.key()) && !heading_text(note, it.key()).empty()) out.push_back(it.key());
    for (const char* h : {kFunk, kAkt})
        if (!heading_text(note, h).empty()) out.push_back(h);
    return out;
}

NoteParts split_note(const engine::Note& note) {
    NoteParts p;
    if (!note.is_object()) return p;
    for (auto it = note.begin(); it != note.end(); ++it)
        if (it.key() != kFunk && it.key() != kAkt && it.key() != kRemiss && it.key() != "_actions")
            p.journal[it.key()] = it.value();
    p.funk = heading_text(note, kFunk);
    p.akt = heading_text(note, kAkt);
    p.remiss = heading_text(note, kRemiss);
    if (auto a = note.find("_actions"); a != note.end() && a->is_array()) p.actions = a->size();
    return p;
}

engine::Note parse_note_text(std::string_view all) {
    engine::Note out = engine::Note::object();
    const std::string text = strip(all);
    std::string open;   // the heading being filled
    bool has_open = false;
    std::vector<std::string> lines;
    auto close = [&] {
        if (has_open && !lines.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
            out[open] = strip(joined);  // an existing key keeps its place
        }
        lines.clear();
    };
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        std::string name;
        if (app::is_note_heading_line(line, &name)) {
            close();
            open = name;
            has_open = true;
        } else if (has_open) {
            lines.emplace_back(line);
        }
        pos = end + 1;
    }
    close();
    return out;
}

std::string copy_all_text(std::string_view note_text, bool dfa_shown, const std::string& funk,
                          const std::string& akt) {
    std::string s = strip(note_text);
    if (dfa_shown && (!funk.empty() || !akt.empty())) {
        s += "\n\n\u2550\u2550\u2550 Sick leave certificate (DFA) \u2550\u2550\u2550\n";
        if (!funk.empty()) s += std::string("\n") + kFunk + ":\n" + funk + "\n";
        if (!akt.empty()) s += std::string("\n") + kAkt + ":\n" + akt + "\n";
    }
    return s;
}

std::string webcert_clipboard_text(const std::string& funk, const std::string& akt) {
    std::string s;
    if (!funk.empty()) s += std::string(kFunk) + ":\n" + funk + "\n\n";
    if (!akt.empty()) s += std::string(kAkt) + ":\n" + akt;
    return strip(s);
}

std::string result_header_line(std::size_t i, bool active, double seconds) {
    char mid[64];
    std::snprintf(mid, sizeof mid, "  Result %zu  (%.1fs)  ", i + 1, seconds);
    const std::string rule = repeat("\u2550", 16);
    return std::string(active ? "\u25B6 " : "  ") + rule + mid + rule;
}

}  // namespace omb::workspaces
