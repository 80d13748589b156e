#include "engine/notes/answer_parser.h"

#include "engine/llm/llm_log.h"
#include "engine/llm/llm_text.h"
#include "engine/notes/note_regex.h"
#include "platform/utf8.h"

#include <algorithm>
#include <map>
#include <optional>

namespace omb::engine {

const std::vector<std::string>& builtin_valid_headings() {
    static const std::vector<std::string> v = {
        "Kontaktorsak", "Aktuellt", "Allmäntillstånd", "Psykiskt status", "Ögon", "Öron", "Näsa",
        "Munhåla och svalg", "Munhåla", "Ytliga lymfkörtlar", "Lymfkörtlar", "Sköldkörtel",
        "Hjärta", "Lungor", "Buk", "Neurologiskt status", "Neurologi", "Hud", "Lokalstatus",
        "Vikt", "Längd", "BMI", "Socialt", "Tobak", "Alkohol", "Socialt/Tobak/Alkohol", "Status",
        "Pulser/Blodtryck", "Öron/Hörsel", "Bedömning", "Ordination", "Ordinationer",
        "Ordineringar", "Plan", "Planer", "Uppföljning", "Levnadsvanor", "Funktionsnedsättning",
        "Aktivitetsbegränsning", "Åtgärder", "Remisstext"};
    return v;
}

const std::vector<std::string>& protected_headings() {
    static const std::vector<std::string> v = {"Aktuellt", "Remisstext", "Kontaktorsak",
                                               "Bedömning", "Funktionsnedsättning",
                                               "Aktivitetsbegränsning"};
    return v;
}

const std::vector<std::string>& empty_phrases() {
    static const std::vector<std::string> v = {
        "ingen information", "inga fynd", "ingen data", "ej undersökt", "ej bedömt",
        "inget att notera", "ingen relevant information", "ej relevant", "inte undersökt",
        "inga avvikelser noterade", "inga uppgifter", "ingen anamnes", "inget anmärkningsvärt",
        "normal", "ej mätt", "ej beräknat", "ej noterat", "bra hörsel", "inte noterat",
        "inga specifika", "ej nämnd", "ingen nämnd", "inga ordinationer", "inga recept"};
    return v;
}

const std::vector<std::string>& plan_like_headings() {
    static const std::vector<std::string> v = {"Ordination", "Ordinationer", "Ordineringar",
                                               "Plan", "Planer", "Uppföljning"};
    return v;
}

const std::vector<std::string>& action_types() {
    static const std::vector<std::string> v = {"LAB",    "RECEPT",       "RECEPT-M",
                                               "REMISS", "BOKNING",      "SKR",
                                               "PRESCRIPTION", "REFERRAL", "APPOINTMENT"};
    return v;
}

std::set<std::string> parser_valid_headings(const NotePromptView& view) {
    if (!view.format_id.empty() && view.format_headings && !view.format_headings->empty())
        return *view.format_headings;
    if (view.lang != "sv" && !view.lang_headings.empty()) {
        std::set<std::string> out = view.lang_headings;
        for (const auto& h : view.lang_headings) out.insert(capitalize(h));
        return out;
    }
    const auto& b = builtin_valid_headings();
    return {b.begin(), b.end()};
}

namespace {

const std::string kDashes = "─—–-";
const std::string kHeadingTrim = "*#─—–- ";

struct Forms {
    NoteRegex drawn{R"(^[─—–\-]{1,3}\s*(.+?)\s*[─—–\-]{1,3}\s*$)"};
    NoteRegex drawn_text{R"(^[─—–\-]{1,3}\s*(.+?)\s*[─—–\-]{1,3}\s+(.+)$)"};
    NoteRegex markdown{R"(^#{1,3}\s+(.+)$)"};
    NoteRegex bold{R"(^\*\*(.+?)\*\*\s*:?\s*$)"};
    NoteRegex colon{R"(^([A-ZÅÄÖ][a-zåäö\s]+):\s*$)"};
    NoteRegex colon_text{R"(^([A-ZÅÄÖ][a-zåäö\s]+):\s+(.+)$)"};
    NoteRegex dash_text{R"(^([A-ZÅÄÖ][a-zåäöA-ZÅÄÖ/\s]+?)\s*[–—\-]+\s+(.+)$)"};
    NoteRegex bullet_text{R"(^[-•]\s*([A-ZÅÄÖ][a-zåäöA-ZÅÄÖ/\s]+?):\s+(.+)$)"};
    NoteRegex bullet{R"(^[-•]\s*([A-ZÅÄÖ][a-zåäö\s]+):\s*$)"};
    NoteRegex single_dash{R"(^[—–\-](?![─—–\-]))"};
    NoteRegex speaker_tag{R"(\[(?:Patient|Läkare)\]\s*)"};
    NoteRegex action{R"(^[-•*]?\s*([A-ZÅÄÖ]+(?:-[A-ZÅÄÖ]+)?)\s*:\s*(.+)$)"};
};

const Forms& forms() {
    static const Forms f;
    return f;
}

struct HeadingLine {
    std::string heading;
    std::optional<std::string> first_line;
};

// The heading a stripped line opens, if any.
std::optional<HeadingLine> heading_of(const std::string& s, const std::set<std::string>& valid) {
    const Forms& f = forms();
    auto with_text = [](const std::vector<std::string>& g) {
        return HeadingLine{utf8_strip(g[1]), utf8_strip(g[2])};
    };
    auto is_valid = [&](const std::string& h) { return valid.count(utf8_strip(h)) > 0; };
    // "- Hb 130 - kontroll om 2 v" is a bullet, not a drawn heading: behind a single
    // dash only a heading of the valid set opens a section.
    const bool bullet_like = f.single_dash.search(s);
    auto drawn_ok = [&](const std::string& h) {
        return !bullet_like || is_valid(strip_chars(h, kHeadingTrim));
    };
    if (auto g = f.drawn.match(s); g && drawn_ok((*g)[1]))
        return HeadingLine{utf8_strip((*g)[1]), std::nullopt};
    if (auto g = f.drawn_text.match(s); g && drawn_ok((*g)[1])) return with_text(*g);
    if (auto g = f.markdown.match(s)) return HeadingLine{utf8_strip((*g)[1]), std::nullopt};
    if (auto g = f.bold.match(s)) return HeadingLine{utf8_strip((*g)[1]), std::nullopt};
    if (auto g = f.colon.match(s); g && is_valid((*g)[1]))
        return HeadingLine{utf8_strip((*g)[1]), std::nullopt};
    if (auto g = f.colon_text.match(s); g && is_valid((*g)[1])) return with_text(*g);
    if (auto g = f.dash_text.match(s)) {
        std::string h = utf8_strip((*g)[1]);
        if (valid.count(h)) return HeadingLine{h, utf8_strip((*g)[2])};
        auto slash = h.find('/');
        if (slash != std::string::npos) {
            std::string head = utf8_strip(h.substr(0, slash));
            if (valid.count(head)) return HeadingLine{head, utf8_strip((*g)[2])};
        }
    }
    if (auto g = f.bullet_text.match(s); g && is_valid((*g)[1])) return with_text(*g);
    if (auto g = f.bullet.match(s); g && is_valid((*g)[1]))
        return HeadingLine{utf8_strip((*g)[1]), std::nullopt};
    return std::nullopt;
}

bool only_dashes(const std::string& s) {
    return !s.empty() && strip_chars(s, kDashes + " \t").empty();
}

bool is_protected(const std::string& h) {
    const auto& p = protected_headings();
    return std::find(p.begin(), p.end(), h) != p.end();
}

// Drops the third and later copies of every non-blank line.
std::string filter_repeats(std::string_view answer) {
    std::map<std::string, int> seen;
    std::vector<std::string> kept;
    int dropped = 0;
    for (auto& line : split_lines(answer)) {
        std::string key = utf8_strip(line);
        if (key.empty()) {
            kept.push_back(line);
            continue;
        }
        if (++seen[key] <= 2)
            kept.push_back(line);
        else
            ++dropped;
    }
    if (dropped) llm_log("  ⚠ Repetitionsfilter: tog bort " + std::to_string(dropped) + " upprepade rader");
    return join(kept, "\n");
}

void scan_lines(const std::string& text, const std::set<std::string>& valid, Note& note) {
    std::optional<std::string> open;
    std::vector<std::string> lines;
    auto store = [&] {
        if (open && !lines.empty()) note[*open] = utf8_strip(join(lines, "\n"));
    };
    for (auto& line : split_lines(text)) {
        std::string s = utf8_strip(line);
        std::string low = utf8_lower(s);
        std::string low_nocolon = rstrip_chars(low, ":");
        if (open && low_nocolon + ":" == "journalanteckning:") break;
        if (!open) {
            std::string w = rstrip_space(low_nocolon);
            if (w == "rubriker" || w == "journalanteckning") continue;
        }
        // A rule of dashes separates parts of a section; it is not a heading.
        if (only_dashes(s)) continue;
        if (auto h = heading_of(s, valid)) {
            // "**Aktuellt:**" names Aktuellt.
            std::string heading =
                strip_chars(rstrip_chars(strip_chars(h->heading, kHeadingTrim), ":"), kHeadingTrim);
            if (heading.empty()) {
                // Cleans to nothing: a decoration, not a heading.
                if (open && h->first_line && !h->first_line->empty()) lines.push_back(line);
                continue;
            }
            store();
            open = heading;
            lines.clear();
            if (h->first_line) lines.push_back(*h->first_line);
            continue;
        }
        if (open) lines.push_back(line);
    }
    store();
}

void remove_empty_headings(Note& note) {
    const auto& phrases = empty_phrases();
    std::vector<std::string> gone;
    for (auto& [key, value] : note.items()) {
        if (is_protected(key) || !value.is_string()) continue;
        std::string t = utf8_lower(utf8_strip(rstrip_chars(utf8_strip(value.get<std::string>()), ".")));
        if (t.empty() || std::find(phrases.begin(), phrases.end(), t) != phrases.end())
            gone.push_back(key);
    }
    for (auto& h : gone) {
        note.erase(h);
        llm_log("  ⚠ Tog bort tom rubrik: " + h);
    }
}

void fold_plan(Note& note, const std::string& keep) {
    for (const auto& h : plan_like_headings()) {
        if (h == keep || !note.contains(h)) continue;
        Note value = note[h];
        note.erase(h);
        std::string text = value.is_string() ? utf8_strip(value.get<std::string>()) : "";
        if (text.empty()) continue;
        if (note.contains("Bedömning") && note["Bedömning"].is_string())
            note["Bedömning"] = rstrip_space(note["Bedömning"].get<std::string>()) + "\n" + text;
        else
            note["Bedömning"] = text;
        llm_log("  ℹ Slog ihop " + h + " under Bedömning");
    }
}

// The JSON object between the first "{" and the last "}", "_" members left out
// so that an answer cannot pose as an error or an action list.
void json_fallback(const std::string& text, Note& note) {
    auto b = text.find('{');
    auto e = text.rfind('}');
    if (b == std::string::npos || e == std::string::npos || e < b) return;
    Note parsed = Note::parse(text.substr(b, e - b + 1), nullptr, false);
    if (!parsed.is_object()) return;
    for (auto& [key, value] : parsed.items())
        if (key.empty() || key[0] != '_') note[key] = value;
}

void take_actions(Note& note) {
    if (!note.contains("Åtgärder")) return;
    Note value = note["Åtgärder"];
    note.erase("Åtgärder");
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_array()) {
        std::vector<std::string> lines;
        for (auto& v : value)
            if (v.is_string()) lines.push_back(v.get<std::string>());
        text = join(lines, "\n");
    }
    if (utf8_strip(text).empty()) return;
    Note actions = parse_actions(text);
    if (actions.empty()) return;
    llm_log("  📋 " + std::to_string(actions.size()) + " åtgärd(er) detekterade");
    note["_actions"] = std::move(actions);
}

}  // namespace

MaybeNote parse_response(std::string_view answer, const NotePromptView& view) {
    if (answer.empty()) return std::nullopt;
    std::string filtered = filter_repeats(utf8_sanitize(answer));
    std::string text = forms().speaker_tag.replace_all(filtered, "");
    Note note = Note::object();
    scan_lines(text, parser_valid_headings(view), note);
    remove_empty_headings(note);
    fold_plan(note, view.format_id.empty() ? std::string() : view.heading_plan);
    if (note.empty()) json_fallback(filtered, note);
    take_actions(note);
    if (note.empty()) return std::nullopt;
    return note;
}

nlohmann::ordered_json parse_actions(std::string_view text) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    const auto& types = action_types();
    for (auto& line : split_lines(utf8_strip(utf8_sanitize(text)))) {
        std::string s = utf8_strip(line);
        if (s.empty()) continue;
        auto g = forms().action.match(s);
        if (!g || std::find(types.begin(), types.end(), (*g)[1]) == types.end()) continue;
        out.push_back({{"type", (*g)[1]}, {"text", utf8_strip((*g)[2])}});
    }
    return out;
}

}  // namespace omb::engine
