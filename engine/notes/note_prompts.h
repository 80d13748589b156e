// The prompt builders: for each kind of prompt the text of the active journal
// format, else of the active language's pack, else the built-in Swedish text.
// Every builder reads one NoteSettings, so all prompts of one note agree.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_language_state.h"
#include "engine/notes/note_prompt_view.h"

namespace omb::engine {

// System prompt of the local whole note.
std::string build_system_prompt(const NoteSettings& s, bool use_large = false);
// System prompt of the cloud note.
std::string build_claude_prompt(const NoteSettings& s);
std::vector<std::string> get_referral_keywords(const NoteSettings& s);
std::string get_referral_hint(const NoteSettings& s);
std::string get_actions_hint(const NoteSettings& s);
// The merge system prompt with {n} still in it.
std::string get_merge_prompt_template(const NoteSettings& s);
// The system prompt of one chunk summary (never follows the format).
std::string get_chunk_prompt(const NoteSettings& s);
// The parser's headings for the active format, each also with only its first
// letter in upper case; nothing when no format is active.
std::optional<std::set<std::string>> get_valid_headings(const NoteSettings& s);

// True when one of `words` starts a word of `text` (compared in lower case).
// "ct " is found in "ct buk" and "(ct " but not in "fact ". In scripts written
// without spaces between words (Han, kana, Thai and the like) a word may start
// anywhere.
bool mentions_referral(const std::vector<std::string>& words, std::string_view text);

// Everything a note operation needs, from one settings snapshot.
NotePromptView make_note_prompt_view(const NoteSettings& s);

}  // namespace omb::engine
