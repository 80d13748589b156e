#include "workspaces/page_spec.h"

#include <stdexcept>

#include "app/settings_keys.h"

namespace omb::workspaces {

namespace key = omb::app::settings_key;

const std::vector<PageSpec>& page_specs() {
    static const std::vector<PageSpec> specs = {
        {PageKind::consultation, "trans", 0, "trans_status_var", "_wf", key::watch_folder,
         CardSpec{"transcript_title", "Transcript", "mic_header", "\U0001F3A4"}, true,
         CardSpec{"clinical_note_card_title", "Generated clinical note", "notepad_header", "\U0001F4DD"}, 0, true,
         true, "", "ClinicalNote", true},
        {PageKind::interview, "journ", 1, "_journ_status_var", "_journ_wf", key::journ_watch_folder,
         CardSpec{"journ_raw_title", "Interview transcript", "interview_header", "\U0001F3A4"}, false,
         CardSpec{"journ_article_title", "Interview article", "article_header", "\U0001F4DD"}, 0, false,
         true, "Toggle: show/hide transcription panel", "Interview_Article", false},
        {PageKind::dictation, "dict", 2, "_dict_status_var", "_dict_wf", key::dict_watch_folder,
         std::nullopt, false,
         CardSpec{"dict_text_title", "Transcription", "dictation_header", "\U0001F3A4"}, 4, true,
         false, "", "Dictation", false},
        {PageKind::meetings, "meet", 3, "_meet_status_var", "_meet_wf", key::meet_watch_folder,
         CardSpec{"meet_raw_title", "Meeting transcript", "meeting_header", "\U0001F3A4"}, false,
         CardSpec{"meet_protocol_title", "Meeting minutes", "minutes_header", "\U0001F4DD"}, 0, false,
         true, "Toggle: show/hide transcript panel", "MeetingMinutes", false},
    };
    return specs;
}

const PageSpec& page_spec(PageKind kind) {
    for (const auto& s : page_specs())
        if (s.kind == kind) return s;
    throw std::out_of_range("no workspace page of that kind");
}

}  // namespace omb::workspaces
