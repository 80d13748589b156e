// The engine's process-wide language and journal format.
//
// The active language is the transcription language; with it come the texts
// of its language pack (prompts, hints, referral words, cue lists, speaker
// labels) and its fall-back speech model. The GUI thread sets both; each note
// operation takes one NoteSettings at its start and builds all of its prompts
// from that, so a switch on another thread never mixes two languages or two
// formats in one request.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace omb::engine {

// One language's texts as the engine uses them; never changed once built.
struct EngineLanguage {
    std::string code = "sv";
    std::string lang_name = "Swedish";    // English name, for the prompts
    std::string lang_native = "svenska";  // native name, for the prompts
    std::string system_prompt;
    std::string claude_prompt;            // the pack's cloud prompt, else its system prompt
    std::vector<std::string> headings;
    std::string whisper_model;
    std::string whisper_fallback;
    std::vector<std::string> referral_keywords;
    std::string referral_hint;
    std::string actions_hint;
    std::string chunk_prompt;
    std::string merge_prompt;
    std::string doctor_name;
    std::vector<std::string> doctor_cues;
    std::vector<std::string> patient_cues;
    std::string speaker_doctor;   // empty before any language was set
    std::string speaker_patient;
    std::vector<std::pair<std::string, std::vector<std::string>>> heading_keywords;
};

// What one note operation reads: a language and a format id taken together.
struct NoteSettings {
    std::shared_ptr<const EngineLanguage> language;  // never null
    std::string format_id;                           // empty: no format applied
};

// English and native names of a language for the prompts: the ones every
// pack carries (`english_name`, `native_name`), else the engine's own table of
// eight languages, else "English".
std::string lang_english_name(std::string_view code);
std::string lang_native_name(std::string_view code);

// Builds a language from a pack. `own` tells whether the pack is the code's
// own: a code without one gets the Swedish pack's texts, but neither its speech
// models nor its names (the note is not Swedish because the pack is).
EngineLanguage language_from_pack(std::string_view code, const nlohmann::ordered_json& pack,
                                  bool own);

// Sets the active language from the language packs (GUI thread). Prints
// "  🌍 Transkription: språk=<code>, <n> rubriker" and, when the pack names a
// speech model, "  🌍 Whisper-modell: <model>".
void set_language(std::string_view lang_code);
// Installs an already built language (used by set_language and by tests).
void set_language_state(EngineLanguage language);
// Sets the active journal format (GUI thread); any text is accepted, an id not
// in the catalogue gives the soap texts. Prints "  📝 Journalformat: <name> (<id>)".
void set_journal_format(std::string_view format_id);

// One consistent view of language and format, taken under one lock.
NoteSettings current_note_settings();

// The speech model to load when the language's own cannot be loaded; empty
// until a language with a pack of its own has been set.
std::string whisper_fallback_model();

}  // namespace omb::engine
