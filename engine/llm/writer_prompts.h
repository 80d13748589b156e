// System prompts and language names of the interview article and meeting
// minutes writers. The international prompts hold {lang_name} and
// {lang_native}.
#pragma once

#include <string>

namespace omb::engine::writers {

extern const std::string JOURNALISM_PROMPT_SV;
extern const std::string JOURNALISM_PROMPT_INTL;
extern const std::string MEETING_PROMPT_SV;
extern const std::string MEETING_PROMPT_INTL;

// English and native name of a language code; "English" for codes outside the table.
std::string journ_lang_name(const std::string& code);
std::string journ_lang_native(const std::string& code);

}  // namespace omb::engine::writers
