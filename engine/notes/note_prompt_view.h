// What one note operation needs of the engine's language and journal format:
// the prompts, hints, cue lists and heading sets, taken once at the start of
// the operation so that a language switch on another thread never mixes two
// languages in one request.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace omb::engine {

struct NotePromptView {
    std::string lang = "sv";   // active transcription language
    std::string format_id;     // empty: no journal format active

    std::string system_prompt_small;  // local whole note
    std::string system_prompt_large;  // local whole note, large-prompt models
    std::string claude_prompt;        // cloud whole note
    std::string chunk_prompt;         // one live chunk
    std::string merge_template;       // still holds the placeholder {n}

    std::vector<std::string> referral_keywords;  // lower case
    std::string referral_hint;
    std::string actions_hint;

    std::string doctor_name;                  // empty: the pack names none
    std::vector<std::string> doctor_cues;     // empty: the structurer's built-ins
    std::vector<std::string> patient_cues;
    std::string speaker_doctor = "Läkare";
    std::string speaker_patient = "Patient";

    // Parser headings: the active format's widened set (nullopt without a
    // format), and the pack's headings of the active language.
    std::optional<std::set<std::string>> format_headings;
    std::set<std::string> lang_headings;
    std::string heading_plan;  // the format's own plan heading, kept by the parser

    // The pack's keyword table for the rule-based note (empty: the Swedish one).
    std::vector<std::pair<std::string, std::vector<std::string>>> heading_keywords;
};

using NotePromptSource = std::function<NotePromptView()>;

// The process-wide source every note operation reads from. Without an
// installed source the view is built from the engine's language and format
// state (engine/engine_language_state.h); tests may install their own.
void set_note_prompt_source(NotePromptSource source);
NotePromptView current_note_prompts();

}  // namespace omb::engine
