#include "engine/engine_language_state.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "lang/omb_lang.h"
#include "engine/notes/omb_formats.h"
#include "platform/log_sink.h"

namespace omb::engine {
namespace {

using Json = nlohmann::ordered_json;

// Packs are data from disk: a value of the wrong type counts as absent.
std::string text(const Json& pack, const char* key) {
    auto it = pack.find(key);
    return it != pack.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> texts(const Json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const Json& v : value)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

std::vector<std::string> text_list(const Json& pack, const char* key) {
    auto it = pack.find(key);
    return it != pack.end() ? texts(*it) : std::vector<std::string>();
}

const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& builtin_names() {
    static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> names = {
        {"sv", {"Swedish", "svenska"}},     {"en", {"English", "English"}},
        {"de", {"German", "Deutsch"}},      {"es", {"Spanish", "español"}},
        {"fr", {"French", "français"}},     {"pt", {"Portuguese", "português"}},
        {"ja", {"Japanese", "日本語"}},      {"ko", {"Korean", "한국어"}},
    };
    return names;
}

void say(const std::string& line) { platform::log_line(line); }

// The state: replaced as a whole, read as a whole, under one lock. Nothing
// slow happens while it is held (packs are read before the swap).
struct State {
    std::mutex mutex;
    std::shared_ptr<const EngineLanguage> language = std::make_shared<const EngineLanguage>();
    std::string format_id;
};

State& state() {
    static State s;
    return s;
}

// The names a code's own pack gives, if it has one.
std::pair<std::string, std::string> pack_names(std::string_view code) {
    lang::Pack own = lang::module().get(code);
    if (!own) return {};
    return {text(*own, "english_name"), text(*own, "native_name")};
}

}  // namespace

std::string lang_english_name(std::string_view code) {
    if (std::string n = pack_names(code).first; !n.empty()) return n;
    auto it = builtin_names().find(code);
    return it != builtin_names().end() ? it->second.first : "English";
}

std::string lang_native_name(std::string_view code) {
    if (std::string n = pack_names(code).second; !n.empty()) return n;
    auto it = builtin_names().find(code);
    return it != builtin_names().end() ? it->second.second : "English";
}

EngineLanguage language_from_pack(std::string_view code, const Json& pack, bool own) {
    EngineLanguage l;
    l.code = std::string(code);
    auto table = builtin_names().find(code);
    l.lang_name = table != builtin_names().end() ? table->second.first : "English";
    l.lang_native = table != builtin_names().end() ? table->second.second : "English";
    if (!pack.is_object()) {
        l.speaker_doctor = "Läkare";
        l.speaker_patient = "Patient";
        return l;
    }
    if (own) {
        if (std::string n = text(pack, "english_name"); !n.empty()) l.lang_name = n;
        if (std::string n = text(pack, "native_name"); !n.empty()) l.lang_native = n;
        l.whisper_model = text(pack, "whisper_model");
        l.whisper_fallback = text(pack, "whisper_model_fallback");
    }
    l.system_prompt = text(pack, "system_prompt");
    l.claude_prompt = text(pack, "claude_prompt");
    if (l.claude_prompt.empty()) l.claude_prompt = l.system_prompt;
    l.headings = text_list(pack, "headings");
    l.referral_keywords = text_list(pack, "referral_keywords");
    l.referral_hint = text(pack, "referral_hint");
    l.actions_hint = text(pack, "actions_hint");
    l.chunk_prompt = text(pack, "chunk_prompt");
    l.merge_prompt = text(pack, "merge_prompt");
    l.doctor_name = text(pack, "doctor_name");
    l.doctor_cues = text_list(pack, "doctor_cues");
    l.patient_cues = text_list(pack, "patient_cues");
    l.speaker_doctor = text(pack, "speaker_doctor");
    if (l.speaker_doctor.empty()) l.speaker_doctor = "Läkare";
    l.speaker_patient = text(pack, "speaker_patient");
    if (l.speaker_patient.empty()) l.speaker_patient = "Patient";
    if (auto it = pack.find("heading_keywords"); it != pack.end() && it->is_object())
        for (const auto& [heading, words] : it->items()) {
            std::vector<std::string> w = texts(words);
            if (!w.empty()) l.heading_keywords.emplace_back(heading, std::move(w));
        }
    return l;
}

void set_language_state(EngineLanguage language) {
    auto next = std::make_shared<const EngineLanguage>(std::move(language));
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.language = std::move(next);
}

void set_language(std::string_view lang_code) {
    // The code's own pack decides whether its speech models apply; without one
    // get_language hands out the Swedish pack (or an empty one).
    lang::Pack own = lang::module().get(lang_code);
    lang::Pack pack = own ? own : lang::get_language(lang_code);
    static const Json empty = Json::object();
    EngineLanguage l = language_from_pack(lang_code, pack ? *pack : empty, own != nullptr);
    std::size_t n = l.headings.size();
    std::string model = l.whisper_model;
    set_language_state(std::move(l));
    say("  🌍 Transkription: språk=" + std::string(lang_code) + ", " + std::to_string(n) +
        " rubriker");
    if (!model.empty()) say("  🌍 Whisper-modell: " + model);
}

void set_journal_format(std::string_view format_id) {
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.format_id = std::string(format_id);
    }
    say("  📝 Journalformat: " + get_format_name(format_id) + " (" +
        std::string(format_id) + ")");
}

NoteSettings current_note_settings() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return NoteSettings{s.language, s.format_id};
}

std::string whisper_fallback_model() { return current_note_settings().language->whisper_fallback; }

}  // namespace omb::engine
