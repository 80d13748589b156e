#include "ehr/tc_steps.h"

#include "platform/utf8.h"

namespace omb::ehr {

namespace {

// The text of `heading`, or "" when the note has none (whitespace counts as none).
std::string text_of(const Journal& j, const std::string& heading) {
    std::string out;
    for (const auto& [h, t] : j)
        if (h == heading) out = t;
    return omb::utf8_strip(out).empty() ? std::string() : out;
}

TcStep step(std::string label) {
    TcStep s;
    s.label = std::move(label);
    return s;
}

}  // namespace

const std::vector<std::string>& PRESERVE_HEADINGS() {
    static const std::vector<std::string> v = {"Diagnos",      "Diagnoser",    "Hereditet",        "Åtgärder",
                                               "Åtgärdskod",   "Åtgärdskoder", "Tidigare sjukdom", "Tidigare sjukdomar"};
    return v;
}

const std::vector<std::string>& status_headings() {
    static const std::vector<std::string> v = {
        "Allmäntillstånd", "Vikt", "Längd", "BMI",    "Psykiskt status", "Ögon",      "Öron", "Näsa",        "Munhåla",
        "Lymfkörtlar",     "Sköldkörtel", "Hjärta", "Lungor", "Buk",      "Neurologi", "Hud",  "Lokalstatus", "Bedömning"};
    return v;
}

const std::vector<std::string>& clearable_headings() {
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out = {"Kontaktorsak", "Socialt", "Tobak", "Alkohol", "Aktuellt"};
        out.insert(out.end(), status_headings().begin(), status_headings().end());
        return out;
    }();
    return v;
}

bool _is_preserved_heading(const std::string& heading) {
    std::string h = omb::utf8_lower(heading);
    for (const std::string& p : PRESERVE_HEADINGS()) {
        std::string lp = omb::utf8_lower(p);
        if (h.find(lp) != std::string::npos || lp.find(h) != std::string::npos) return true;
    }
    return false;
}

std::vector<TcStep> _trans_build_tc_steps(const Journal& journal, bool existing_template,
                                          const std::string& journal_template) {
    Journal texts;
    for (const auto& [h, t] : journal)
        if (!(existing_template && _is_preserved_heading(h))) texts.emplace_back(h, t);
    // The ordination goes under the assessment; it has no heading of its own.
    std::string ordination = text_of(journal, "Ordination");
    if (!ordination.empty()) {
        std::string assessment = text_of(journal, "Bedömning");
        std::string joined = assessment.empty() ? "Ordination:\n" + ordination
                                                : assessment + "\n\nOrdination:\n" + ordination;
        texts.emplace_back("Bedömning", joined);
    }

    std::vector<TcStep> steps;
    if (!existing_template) {
        TcStep a = step("Öppna Journaltext");
        a.uia_tree = "Journaltext", a.hotkey = "ctrl+shift+j", a.wait = 1.0;
        TcStep b = step("Ny anteckning");
        b.uia_click = "Nytt", b.hotkey = "ctrl+n", b.wait = 1.5;
        TcStep c = step("Välj Journalmallar - Läkare");
        c.uia_hover = "Journalmallar - Läkare", c.wait = 0.8;
        TcStep d = step("Välj mall: " + journal_template);
        d.uia_click_partial = journal_template, d.wait = 2.0;
        steps.insert(steps.end(), {a, b, c, d});
    } else {
        for (const std::string& h : clearable_headings()) {
            if (_is_preserved_heading(h)) continue;
            TcStep sel = step("Rensa " + h);
            sel.uia_field = h, sel.hotkey_after = "ctrl+a", sel.wait = 0.15;
            TcStep del = step("  → radera markerat");
            del.key = "delete", del.wait = 0.15;
            steps.push_back(sel);
            steps.push_back(del);
        }
    }
    for (const std::string& h : clearable_headings()) {
        std::string t = text_of(texts, h);
        if (t.empty()) continue;
        TcStep w = step(h + " — skriv text");
        w.uia_field = h, w.text = t, w.wait = 0.3;
        steps.push_back(w);
    }
    return steps;
}

std::string journal_template_for(const std::vector<std::pair<std::string, std::string>>& templates,
                                 const std::string& key) {
    for (const auto& [k, name] : templates)
        if (k == key) return name;
    return kDefaultJournalTemplate;
}

namespace {

TcStep new_entry_step() {
    TcStep s = step("Nytt");
    s.uia_click = "Nytt", s.hotkey = "ctrl+n", s.wait = 0.5;
    return s;
}

}  // namespace

std::vector<TcStep> lab_order_steps() {
    TcStep s = step("Beställningar");
    s.uia_tree = "Beställningar", s.hotkey = "ctrl+shift+l", s.wait = 0.5;
    return {s, new_entry_step()};
}

std::vector<TcStep> referral_steps() {
    TcStep s = step("Konsultationsärenden");
    s.uia_tree = "Konsultationsärenden", s.hotkey = "ctrl+shift+m", s.wait = 0.5;
    return {s, new_entry_step()};
}

}  // namespace omb::ehr
