#include "engine/notes/note_prompts.h"

#include "engine/llm/llm_text.h"
#include "engine/notes/note_prompts_builtin.h"
#include "engine/notes/omb_formats.h"
#include "platform/utf8.h"

namespace omb::engine {
namespace {

bool has_format(const NoteSettings& s) { return !s.format_id.empty(); }
bool is_swedish(const NoteSettings& s) { return s.language->code == "sv"; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string with_names(std::string_view preamble, const EngineLanguage& l) {
    std::string s = replace_all(std::string(preamble), "{lang_name}", l.lang_name);
    return replace_all(std::move(s), "{lang_native}", l.lang_native);
}

}  // namespace

std::string build_system_prompt(const NoteSettings& s, bool use_large) {
    const EngineLanguage& l = *s.language;
    if (has_format(s)) {
        std::string pre = is_swedish(s) ? std::string(LOCAL_PREAMBLE_SV)
                                        : with_names(LOCAL_PREAMBLE_INTL, l);
        return pre + get_prompt_fragment(s.format_id);
    }
    if (!is_swedish(s) && !l.system_prompt.empty()) return l.system_prompt;
    return std::string(use_large ? SYSTEM_PROMPT_LARGE : SYSTEM_PROMPT_SMALL);
}

std::string build_claude_prompt(const NoteSettings& s) {
    const EngineLanguage& l = *s.language;
    if (has_format(s)) {
        std::string p = is_swedish(s) ? std::string(CLOUD_PREAMBLE_SV)
                                      : with_names(CLOUD_PREAMBLE_INTL, l);
        const JournalFormat& f = get_format(s.format_id);
        p += f.prompt_fragment;
        if (!f.example.empty()) p += "\n\n<example>\n" + f.example + "\n</example>";
        return p;
    }
    if (!is_swedish(s) && !l.claude_prompt.empty()) return l.claude_prompt;
    return std::string(CLAUDE_SYSTEM_PROMPT);
}

std::vector<std::string> get_referral_keywords(const NoteSettings& s) {
    if (has_format(s)) return get_referral_keywords(s.format_id);
    if (!s.language->referral_keywords.empty()) return s.language->referral_keywords;
    return REFERRAL_KEYWORDS();
}

std::string get_referral_hint(const NoteSettings& s) {
    if (has_format(s)) return get_referral_hint(s.format_id);
    if (!s.language->referral_hint.empty()) return s.language->referral_hint;
    return std::string(REFERRAL_HINT);
}

std::string get_actions_hint(const NoteSettings& s) {
    if (has_format(s)) return get_actions_hint(s.format_id);
    if (!s.language->actions_hint.empty()) return s.language->actions_hint;
    return std::string(ACTIONS_HINT);
}

std::string get_merge_prompt_template(const NoteSettings& s) {
    if (has_format(s)) {
        bool sv = is_swedish(s);
        std::string p = sv ? std::string(MERGE_PREAMBLE_SV)
                           : with_names(MERGE_PREAMBLE_INTL, *s.language);
        std::string fragment = get_merge_fragment(s.format_id);
        p += fragment;
        if (fragment.empty() || fragment.back() != '\n') p += '\n';
        p += sv ? "Utelämna rubriker utan innehåll." : "Omit headings without content.";
        return p;
    }
    if (!s.language->merge_prompt.empty()) return s.language->merge_prompt;
    return std::string(MERGE_PROMPT);
}

std::string get_chunk_prompt(const NoteSettings& s) {
    if (!s.language->chunk_prompt.empty()) return s.language->chunk_prompt;
    return std::string(CHUNK_SUMMARIZE_PROMPT);
}

std::optional<std::set<std::string>> get_valid_headings(const NoteSettings& s) {
    if (!has_format(s)) return std::nullopt;
    std::set<std::string> base = get_valid_headings(s.format_id);
    if (base.empty()) return std::nullopt;
    std::set<std::string> widened = base;
    for (const std::string& h : base) widened.insert(capitalize(h));
    return widened;
}

bool mentions_referral(const std::vector<std::string>& words, std::string_view text) {
    const std::string hay = utf8_lower(text);
    for (const std::string& raw : words)
        if (contains_at_word_start(hay, utf8_lower(raw))) return true;
    return false;
}

NotePromptView make_note_prompt_view(const NoteSettings& settings) {
    // An id outside the catalogue gives the soap texts; warn once per note
    // rather than once per prompt.
    NoteSettings s = settings;
    if (has_format(s) && !is_known_format(s.format_id)) {
        get_format(s.format_id);
        s.format_id = "soap";
    }
    const EngineLanguage& l = *s.language;
    NotePromptView v;
    v.lang = l.code;
    v.format_id = settings.format_id;
    v.system_prompt_small = build_system_prompt(s, false);
    v.system_prompt_large = build_system_prompt(s, true);
    v.claude_prompt = build_claude_prompt(s);
    v.chunk_prompt = get_chunk_prompt(s);
    v.merge_template = get_merge_prompt_template(s);
    v.referral_keywords = get_referral_keywords(s);
    v.referral_hint = get_referral_hint(s);
    v.actions_hint = get_actions_hint(s);
    v.doctor_name = l.doctor_name;
    v.doctor_cues = l.doctor_cues;
    v.patient_cues = l.patient_cues;
    if (!l.speaker_doctor.empty()) v.speaker_doctor = l.speaker_doctor;
    if (!l.speaker_patient.empty()) v.speaker_patient = l.speaker_patient;
    v.format_headings = get_valid_headings(s);
    v.lang_headings = std::set<std::string>(l.headings.begin(), l.headings.end());
    if (has_format(s)) v.heading_plan = get_format(s.format_id).heading_plan;
    v.heading_keywords = l.heading_keywords;
    return v;
}

}  // namespace omb::engine
