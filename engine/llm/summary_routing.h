// Where a note, an interview article or meeting minutes is written: the cloud
// model goes to the maker's service, any other name to the local runtime.
// The pages call these on their worker threads; each call builds its own
// client, so one text per chosen model can be written one after another.
//
// Results: a note (articles hold "_article"), a note holding only "_error",
// or nothing. Nothing here throws.
#pragma once

#include "engine/notes/note.h"
#include "engine/notes/note_prompt_view.h"
#include "engine/llm/ollama_client.h"
#include "engine/pipeline/segment.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace omb::engine {

// What the routing reads from its owner. Each function is called once per
// operation, on the worker, and must return a consistent copy.
struct RoutingSources {
    std::function<nlohmann::json()> engine_settings;   // a copy of the engine settings
    std::function<std::string()> app_lang;             // the program's language
    std::function<CloudOptions()> cloud_options;       // consent, service address, key
    // Receives the usage record of a cloud note; the owner counts it on the
    // GUI thread (see track_claude_usage).
    std::function<void(const nlohmann::ordered_json& usage)> hand_usage;
    NotePromptSource prompts = nullptr;                // default: the engine's language and format
};

class SummaryRouting {
public:
    explicit SummaryRouting(RoutingSources sources);

    // Cloud name as the model checkboxes show it -> the provider's model id.
    std::map<std::string, std::string> claude_models() const;
    // The remote model configuration may replace an id.
    void set_claude_model_id(const std::string& name, const std::string& id);

    bool _is_claude_model(const std::string& model_name) const;

    // The clinical note. The clients' speaker guess writes into `segments`:
    // pass a copy. A cloud note's usage record is handed on, not returned.
    MaybeNote _run_summarize(const std::string& model_name, Segments& segments,
                             const StreamCallback& stream_callback = nullptr) const;
    MaybeNote _journ_run_summarize(const std::string& model_name, const Segments& segments,
                                   const StreamCallback& stream_callback = nullptr) const;
    MaybeNote _meet_run_summarize(const std::string& model_name, const Segments& segments,
                                  const StreamCallback& stream_callback = nullptr) const;

private:
    RoutingSources sources_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> claude_models_;
};

// Counts one cloud note in `settings` ("claude_calls"), calls `save` and
// prints "    Claude: anrop #N". An empty or missing usage counts nothing.
// GUI thread only: the settings belong to it. Returns the new count, 0 when
// nothing was counted.
long long track_claude_usage(nlohmann::ordered_json& settings, const nlohmann::ordered_json& usage,
                             const std::function<void()>& save);
// "{calls} journaler bearbetade", empty when none.
std::string claude_usage_str(const nlohmann::ordered_json& settings);

}  // namespace omb::engine
