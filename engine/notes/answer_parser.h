// Reads a language model's answer into a note: drawn, markdown, bold, colon,
// dash and bullet headings, repeated lines, echoed speaker tags, empty
// headings, plan-like headings folded into the assessment, a JSON answer, and
// the typed action lines of the actions section.
#pragma once

#include "engine/notes/note.h"
#include "engine/notes/note_prompt_view.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace omb::engine {

// The headings a note may carry when no format and no pack headings apply.
const std::vector<std::string>& builtin_valid_headings();
// Never removed as empty.
const std::vector<std::string>& protected_headings();
// A section whose whole text is one of these says nothing.
const std::vector<std::string>& empty_phrases();
// Folded into the assessment unless the format keeps its own plan heading.
const std::vector<std::string>& plan_like_headings();
// The action types an actions section may use.
const std::vector<std::string>& action_types();

// The headings the colon, dash and bullet forms accept under `view`.
std::set<std::string> parser_valid_headings(const NotePromptView& view);

// The note, or nullopt when nothing could be read.
MaybeNote parse_response(std::string_view answer, const NotePromptView& view);

// The action records ({"type", "text"}) of an actions section, in line order.
nlohmann::ordered_json parse_actions(std::string_view text);

}  // namespace omb::engine
