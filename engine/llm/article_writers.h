// The interview article and meeting minutes writers: a transcript rewritten
// by the cloud service or a local model with the writer's own prompt, token
// budget and temperature, and the markdown taken out of the answer.
//
// Every result is a note holding "_article" (the text), a note holding only
// "_error" (a message), or nothing. Nothing here throws.
#pragma once

#include "engine/notes/note.h"
#include "engine/llm/ollama_client.h"
#include "engine/pipeline/segment.h"

#include <string>

namespace omb::engine::writers {

enum class Kind { interview, minutes };

// What one writer sends: the system prompt, the user text, the budget.
struct Request {
    std::string system;
    std::string user;
    int max_tokens = 0;
    double temperature = 0;
};

// One line per segment, "[speaker] text" or the text, joined by line feeds.
std::string transcript(const Segments& segments);
// Tokens for a transcript of `words` words.
int token_budget(Kind kind, int words);
// The request for `app_lang` (the program's language, not the transcription
// language); empty system and user when the transcript is empty.
Request build_request(Kind kind, const Segments& segments, const std::string& app_lang);
// Headings, bold, italics, bullets and stray asterisks removed (the minutes
// keep bullets as "• "), runs of blank lines shortened, ends stripped.
std::string remove_markdown(Kind kind, const std::string& text);

// The service's /summarize endpoint, answered whole. Only with the cloud
// processing choice, a usable key and a safe address; otherwise "_error"
// and nothing is sent. The interview writer hands the whole answer to the
// callback once; the minutes writer never calls it.
MaybeNote call_service(Kind kind, const Request& request, const CloudOptions& options,
                       const StreamCallback& stream_callback);
// The local runtime's /api/chat at `base_url` (streamed exactly when a
// callback is given; each piece goes to it).
MaybeNote call_ollama(Kind kind, const Request& request, const std::string& model, const std::string& base_url,
                      const StreamCallback& stream_callback);

}  // namespace omb::engine::writers
