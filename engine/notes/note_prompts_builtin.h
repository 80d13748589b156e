// The engine's built-in Swedish prompts and hints, and the preambles that open
// the prompts of an active journal format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omb::engine {

// Local whole-note system prompts; both end with a line break.
extern const std::string_view SYSTEM_PROMPT_SMALL;
extern const std::string_view SYSTEM_PROMPT_LARGE;
extern const std::string_view CLAUDE_SYSTEM_PROMPT;
// The answer "TOMT" marks a chunk without medical content.
extern const std::string_view CHUNK_SUMMARIZE_PROMPT;
// Holds the placeholder {n}.
extern const std::string_view MERGE_PROMPT;
extern const std::string_view REFERRAL_HINT;  // ends with a line break
extern const std::string_view ACTIONS_HINT;   // begins with a line break

// Preambles, each ending with an empty line. The INTL forms hold {lang_name}
// and {lang_native}; the merge forms hold {n}.
extern const std::string_view LOCAL_PREAMBLE_SV;
extern const std::string_view LOCAL_PREAMBLE_INTL;
extern const std::string_view CLOUD_PREAMBLE_SV;
extern const std::string_view CLOUD_PREAMBLE_INTL;
extern const std::string_view MERGE_PREAMBLE_SV;
extern const std::string_view MERGE_PREAMBLE_INTL;

// The built-in referral words (lower case).
const std::vector<std::string>& REFERRAL_KEYWORDS();

}  // namespace omb::engine
