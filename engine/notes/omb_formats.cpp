// The catalogue itself and its lookups.
#include "engine/notes/omb_formats.h"

#include <cstdio>
#include <map>

#include "engine/notes/omb_formats_records.h"
#include "platform/log_sink.h"

namespace omb::engine {

std::string heading_line(std::string_view heading) {
    std::string s = "── ";
    s += heading;
    s += " ──";
    return s;
}

namespace detail {

void fill_valid_headings(JournalFormat& f, const std::string& referral_section,
                         const std::string& actions_section,
                         const std::vector<std::string>& extra) {
    f.valid_headings.insert(f.headings.begin(), f.headings.end());
    for (const auto& [group, subs] : f.sub_headings) f.valid_headings.insert(subs.begin(), subs.end());
    f.valid_headings.insert(referral_section);
    f.valid_headings.insert(actions_section);
    f.valid_headings.insert(extra.begin(), extra.end());
}

static std::string join(const std::vector<std::string>& items, std::size_t from = 0) {
    std::string s;
    for (std::size_t i = from; i < items.size(); ++i) {
        if (i > from) s += ", ";
        s += items[i];
    }
    return s;
}

std::string country_prompt_fragment(const JournalFormat& f, const CountryFragment& c) {
    // sub_headings holds the history group first, then the examination group
    // whose first entry is the vitals heading.
    const auto& history = f.sub_headings.at(0).second;
    const auto& exam = f.sub_headings.at(1).second;
    std::string s = c.opening + "\n\n";
    s += "HEADINGS (── Heading ── on its own line, text on NEXT line):\n\n";
    s += heading_line(f.heading_chief) + "\n";
    s += "One word or short phrase: " + c.chief_examples + ".\n\n";
    s += heading_line(f.heading_subjective) + "\n";
    s += "The patient's story in third person: duration, location, severity, aggravating/relieving "
         "factors, prior treatment. Summarize — never copy the transcript verbatim. Proportional "
         "length.\n";
    s += "If mentioned: " + join(history) + ".\n\n";
    s += heading_line(exam.at(0)) + "\n";
    s += "Exact numbers only if stated (" + c.vitals_examples + ").\n\n";
    s += "Examination headings (ONLY if examined): " + join(exam, 1) + ".\n\n";
    s += heading_line(f.heading_assessment) + "\n";
    s += "The physician's diagnosis or clinical impression.\n\n";
    s += heading_line(f.heading_plan) + "\n";
    s += "Treatment, prescriptions, referrals, follow-up. ONLY what the physician explicitly "
         "states.\n";
    return s;
}

}  // namespace detail

namespace {

struct Catalogue {
    std::vector<std::string> ids;
    std::map<std::string, JournalFormat, std::less<>> by_id;
};

const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue c;
        for (JournalFormat f : {detail::make_soap(), detail::make_swedish(), detail::make_freeform(),
                                detail::make_german(), detail::make_spanish(), detail::make_french(),
                                detail::make_portuguese(), detail::make_japanese(),
                                detail::make_korean()}) {
            c.ids.push_back(f.id);
            std::string id = f.id;
            c.by_id.emplace(std::move(id), std::move(f));
        }
        return c;
    }();
    return c;
}

void warn(const std::string& line) { platform::log_line(line); }

std::string role_heading(std::string_view format_id, std::string JournalFormat::*field,
                         const char* role) {
    const JournalFormat& f = get_format(format_id);
    if (!(f.*field).empty()) return f.*field;
    warn("  ⚠️ Format '" + std::string(format_id) + "' has no " + role + " heading");
    return {};
}

}  // namespace

const std::vector<std::string>& get_format_ids() { return catalogue().ids; }

bool is_known_format(std::string_view format_id) {
    const auto& by_id = catalogue().by_id;
    return by_id.find(format_id) != by_id.end();
}

const JournalFormat& get_format(std::string_view format_id) {
    const auto& by_id = catalogue().by_id;
    auto it = by_id.find(format_id);
    if (it != by_id.end()) return it->second;
    warn("  ⚠️ Unknown format_id '" + std::string(format_id) + "', falling back to 'soap'");
    return by_id.find("soap")->second;
}

std::string get_format_name(std::string_view format_id, std::string_view /*lang*/) {
    return get_format(format_id).name;
}

std::string get_format_description(std::string_view format_id, std::string_view lang) {
    const JournalFormat& f = get_format(format_id);
    for (const auto& [code, text] : f.description)
        if (code == lang) return text;
    for (const auto& [code, text] : f.description)
        if (code == "en") return text;
    return {};
}

std::string get_format_example(std::string_view format_id) { return get_format(format_id).example; }
std::string get_prompt_fragment(std::string_view format_id) {
    return get_format(format_id).prompt_fragment;
}

std::set<std::string> get_valid_headings(std::string_view format_id) {
    const JournalFormat& f = get_format(format_id);
    std::set<std::string> s = f.valid_headings;
    for (const std::string* h : {&f.heading_chief, &f.heading_subjective, &f.heading_objective,
                                 &f.heading_assessment, &f.heading_plan})
        if (!h->empty()) s.insert(*h);
    return s;
}

std::vector<std::string> get_referral_keywords(std::string_view format_id) {
    return get_format(format_id).referral_keywords;
}
std::string get_referral_hint(std::string_view format_id) {
    return get_format(format_id).referral_hint;
}
std::string get_actions_hint(std::string_view format_id) {
    return get_format(format_id).actions_hint;
}
std::string get_merge_fragment(std::string_view format_id) {
    return get_format(format_id).merge_fragment;
}

std::string get_heading_chief(std::string_view id) {
    return role_heading(id, &JournalFormat::heading_chief, "chief");
}
std::string get_heading_subjective(std::string_view id) {
    return role_heading(id, &JournalFormat::heading_subjective, "subjective");
}
std::string get_heading_objective(std::string_view id) {
    return role_heading(id, &JournalFormat::heading_objective, "objective");
}
std::string get_heading_assessment(std::string_view id) {
    return role_heading(id, &JournalFormat::heading_assessment, "assessment");
}
std::string get_heading_plan(std::string_view id) {
    return role_heading(id, &JournalFormat::heading_plan, "plan");
}

std::string get_default_format(std::string_view lang) {
    static const std::map<std::string, std::string, std::less<>> defaults = {
        {"sv", "swedish"},    {"en", "soap"},     {"de", "german"}, {"es", "spanish"},
        {"fr", "french"},     {"pt", "portuguese"}, {"ja", "japanese"}, {"ko", "korean"},
    };
    auto it = defaults.find(lang);
    return it != defaults.end() ? it->second : "soap";
}

}  // namespace omb::engine
