// A fixed view of language and format for the client tests, with markers in
// place of the real prompts so a test can see which text went where.
#pragma once

#include "engine/notes/note_prompt_view.h"
#include "engine/pipeline/segment.h"

#include <string>

namespace omb::engine::test {

inline NotePromptView marker_view(const std::string& lang = "sv") {
    NotePromptView v;
    v.lang = lang;
    v.system_prompt_small = "SYS-SMALL";
    v.system_prompt_large = "SYS-LARGE";
    v.claude_prompt = "SYS-CLOUD";
    v.chunk_prompt = "CHUNK-PROMPT";
    v.merge_template = "MERGE {n} av {n}";
    v.referral_keywords = {"remiss", "röntgen", "ct "};
    v.referral_hint = "\nREMISS-HINT";
    v.actions_hint = "\nÅTGÄRDER-HINT";
    return v;
}

inline NotePromptSource fixed(const NotePromptView& v) {
    return [v] { return v; };
}

inline Segments words_segment(int n, const std::string& word = "ord") {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? " " : "") + word;
    return {Segment{0, 1, text, ""}};
}

}  // namespace omb::engine::test
