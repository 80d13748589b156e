// The engine's client of the local LLM runtime (Ollama's HTTP API): whether
// the chosen model is installed, the summary of one live chunk, the merge of
// chunk summaries, and a whole note from a transcript, all streamed. It also
// carries the cloud note (summarize_proxy, cloud_client.cpp).
//
// No operation throws: a failure is printed and gives nothing (false for
// is_available); the cloud note gives a note holding only "_error".
#pragma once

#include "engine/notes/note.h"
#include "engine/notes/note_prompt_view.h"
#include "engine/pipeline/segment.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace omb::engine {

// The local runtime's base address: OLLAMA_HOST when set (the forms the
// runtime's own tools accept: "host", "host:port", "scheme://host:port"),
// else http://127.0.0.1:11434.
std::string ollama_base_url();

// What the cloud note needs besides the transcript.
struct CloudOptions {
    std::string ai_consent;                 // the user's processing choice; only "cloud" sends
    std::string service_url;                // base address of the service
    std::optional<std::string> service_key; // nullopt: read with load_service_key()
    std::string app_version;                // "0.0.0" when empty

    // From the settings dict (ai_consent, service_url; OMBRIX_SERVICE_URL wins).
    static CloudOptions from_settings(const nlohmann::json& settings, const std::string& app_version);
};

// The per-user service key: OMBRIX_SERVICE_KEY, else the file
// $XDG_CONFIG_HOME/Ombrix/service_key (~/.config when unset), which must be
// the user's own regular file readable by nobody else. `problem` receives why
// there is none. The key is never logged.
std::optional<std::string> load_service_key(std::string* problem = nullptr);
std::string service_key_path();
// The service's base address (trimmed, without a trailing "/") when a
// transcript may go there: https, or plain http to this machine only. Else
// false with `problem` set.
bool service_base_url(const std::string& service_url, std::string& base, std::string& problem);
// The key to send: the options' own when given and usable, else
// load_service_key(). nullopt with `problem` set when there is none.
std::optional<std::string> service_key_for(const CloudOptions& options, std::string* problem);

// Called with each piece of generated text, on the calling thread.
using StreamCallback = std::function<void(const std::string&)>;

class OllamaSummarizer {
public:
    // `config`: the engine settings (llm_url, llm_model, llm_timeout).
    // `prompts`: where each operation takes its view of language and format
    // (default: the process-wide source).
    explicit OllamaSummarizer(const nlohmann::json& config = nlohmann::json::object(),
                              NotePromptSource prompts = nullptr);

    nlohmann::json config;
    std::string url;
    std::string model;
    double timeout;

    bool is_available() const;
    bool is_small_model() const;
    std::vector<std::string> list_available_models() const;
    void set_model(const std::string& model_name);

    std::optional<std::string> summarize_chunk(const Segments& segments) const;
    MaybeNote merge_summaries(const std::vector<std::string>& chunk_summaries) const;
    // Writes guessed speaker labels into `segments`. A note written from a
    // transcript cut to the model's word limit carries
    // "_truncated": {"words": <spoken>, "kept": <sent>}.
    MaybeNote summarize(Segments& segments, const StreamCallback& stream_callback = nullptr) const;

    // The cloud note: the note with "_usage", a note holding only "_error", or nothing.
    MaybeNote summarize_proxy(Segments& segments, const CloudOptions& options,
                              const StreamCallback& stream_callback = nullptr) const;

    static MaybeNote _parse_response(const std::string& text, const NotePromptView& view);
    static nlohmann::ordered_json _parse_actions(const std::string& text);

    // Sizes of the whole-note request for a transcript of `words` words
    // (after any cut to the model's limit).
    struct NoteBudget {
        int num_predict;
        int num_ctx;
        int max_words;
        double timeout_s;
    };
    NoteBudget note_budget(int words) const;

private:
    NotePromptSource prompts_;
    NotePromptView view() const;
};

// Shared by the local and the cloud note.
namespace note_request {
// Gives segments without a speaker the doctor or patient label their cues point to.
void guess_speakers(Segments& segments, const NotePromptView& view);
// One line per segment, "[speaker] text" or the text; empty when there is nothing to say.
std::string transcript(const Segments& segments);
// True when a referral word begins a word of the segments' texts.
bool mentions_referral(const Segments& segments, const NotePromptView& view);
}  // namespace note_request

}  // namespace omb::engine
