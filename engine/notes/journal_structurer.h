// The note without a language model: the transcript's segments sorted under
// the clinical headings by keywords, the speaker guessed from cue phrases, the
// sick-leave pair added when sick leave is discussed, follow-up actions
// listed; and the one plain-text form of any note (format_for_display).
#pragma once

#include "engine/notes/note.h"
#include "engine/notes/note_prompt_view.h"
#include "engine/pipeline/segment.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace omb::engine {

class JournalStructurer {
public:
    using KeywordTable = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // `config`: the engine settings; missing word lists take their defaults.
    explicit JournalStructurer(const nlohmann::json& config = nlohmann::json::object());

    std::vector<std::string> headings;  // journal_headings

    static const std::vector<std::string> DFA_HEADINGS;
    static const KeywordTable HEADING_KEYWORDS;
    static const std::vector<std::string> SICK_LEAVE_KEYWORDS;
    static const std::vector<std::string> DOCTOR_CUES;
    static const std::vector<std::string> PATIENT_CUES;
    static const KeywordTable ACTION_KEYWORDS;

    // The note of the segments under the engine's current language; the
    // segments are not changed.
    Note structure_rule_based(const Segments& segments) const;
    Note structure_rule_based(const Segments& segments, const NotePromptView& view) const;

    static std::string format_for_display(const Note& journal);

    // Steps of structure_rule_based, open for tests and callers that need one.
    Segments _filter_phrases(const Segments& segments) const;
    Segments _reduce_repetitions(const Segments& segments) const;
    bool _detect_sick_leave(const Segments& segments, const NotePromptView& view) const;
    std::string _guess_speaker(const Segment& segment, const NotePromptView& view) const;
    nlohmann::ordered_json _detect_actions_rule_based(const Segments& segments) const;

private:
    std::vector<std::string> filter_phrases_;
    std::vector<std::string> filler_words_;
};

// Counts the cues of each list that occur in `lower_text` (each cue once).
std::pair<int, int> count_speaker_cues(const std::string& lower_text,
                                       const std::vector<std::string>& doctor_cues,
                                       const std::vector<std::string>& patient_cues);

}  // namespace omb::engine
