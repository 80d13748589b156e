#include "engine/llm/summary_routing.h"

#include "engine/llm/article_writers.h"
#include "engine/llm/llm_log.h"
#include "engine/llm/settings_keys.h"
#include "platform/json_fields.h"

namespace omb::engine {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

CloudOptions options_of(const RoutingSources& s) { return s.cloud_options ? s.cloud_options() : CloudOptions{}; }

}  // namespace

SummaryRouting::SummaryRouting(RoutingSources sources)
    : sources_(std::move(sources)), claude_models_{{"claude-haiku", "claude-haiku-4-5"}} {}

std::map<std::string, std::string> SummaryRouting::claude_models() const {
    std::lock_guard<std::mutex> l(mutex_);
    return claude_models_;
}

void SummaryRouting::set_claude_model_id(const std::string& name, const std::string& id) {
    std::lock_guard<std::mutex> l(mutex_);
    claude_models_[name] = id;
}

bool SummaryRouting::_is_claude_model(const std::string& model_name) const {
    std::lock_guard<std::mutex> l(mutex_);
    return claude_models_.count(model_name) > 0;
}

MaybeNote SummaryRouting::_run_summarize(const std::string& model_name, Segments& segments,
                                         const StreamCallback& stream_callback) const {
    try {
        json config = sources_.engine_settings ? sources_.engine_settings() : json::object();
        if (!config.is_object()) config = json::object();
        if (_is_claude_model(model_name)) {
            OllamaSummarizer client(config, sources_.prompts);
            MaybeNote note = client.summarize_proxy(segments, options_of(sources_), stream_callback);
            if (note && note->contains("_usage")) {
                ojson usage = (*note)["_usage"];
                note->erase("_usage");
                if (sources_.hand_usage) sources_.hand_usage(usage);
            }
            return note;
        }
        config["llm_model"] = model_name;
        OllamaSummarizer client(config, sources_.prompts);
        if (!client.is_available()) {
            llm_log("  ❌ " + model_name + ": ej tillgänglig i Ollama");
            return std::nullopt;
        }
        return client.summarize(segments, stream_callback);
    } catch (const std::exception& e) {
        return error_note(std::string("Fel: ") + e.what());
    }
}

namespace {

MaybeNote write_text(writers::Kind kind, const SummaryRouting& routing, const RoutingSources& sources,
                     const std::string& model_name, const Segments& segments, const StreamCallback& cb) {
    try {
        const std::string lang = sources.app_lang ? sources.app_lang() : std::string("sv");
        writers::Request request = writers::build_request(kind, segments, lang);
        if (request.user.empty()) return std::nullopt;
        MaybeNote result = routing._is_claude_model(model_name)
                               ? writers::call_service(kind, request, options_of(sources), cb)
                               : writers::call_ollama(kind, request, model_name, ollama_base_url(), cb);
        if (result && result->contains("_article") && (*result)["_article"].is_string())
            (*result)["_article"] = writers::remove_markdown(kind, (*result)["_article"].get<std::string>());
        return result;
    } catch (const std::exception& e) {
        return error_note(std::string("Fel: ") + e.what());
    }
}

}  // namespace

MaybeNote SummaryRouting::_journ_run_summarize(const std::string& model_name, const Segments& segments,
                                               const StreamCallback& stream_callback) const {
    return write_text(writers::Kind::interview, *this, sources_, model_name, segments, stream_callback);
}

MaybeNote SummaryRouting::_meet_run_summarize(const std::string& model_name, const Segments& segments,
                                              const StreamCallback& stream_callback) const {
    return write_text(writers::Kind::minutes, *this, sources_, model_name, segments, stream_callback);
}

long long track_claude_usage(ojson& settings, const ojson& usage, const std::function<void()>& save) {
    if (usage.is_null() || (usage.is_object() && usage.empty()) || (usage.is_array() && usage.empty()))
        return 0;
    if (!settings.is_object()) settings = ojson::object();
    long long calls = json_int(settings, settings_key::claude_calls);
    settings[std::string(settings_key::claude_calls)] = ++calls;
    if (save) save();
    llm_log("    Claude: anrop #" + std::to_string(calls));
    return calls;
}

std::string claude_usage_str(const ojson& settings) {
    const long long calls = json_int(settings, settings_key::claude_calls);
    return calls == 0 ? std::string() : std::to_string(calls) + " journaler bearbetade";
}

}  // namespace omb::engine
