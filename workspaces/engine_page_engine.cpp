#include "workspaces/engine_page_engine.h"

#include <chrono>
#include <iostream>
#include <filesystem>
#include <mutex>

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "app/transcription_language.h"
#include "engine/llm/summary_routing.h"
#include "engine/pipeline/pipeline_engine_parts.h"
#include "workspaces/kept_recordings.h"

namespace omb::workspaces {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Remembers the last note the local model gave, so that the page can tell
// whether the pipeline's note is the model's or the rule-based one.
class TrackingSummarizer : public engine::NoteSummarizer {
public:
    explicit TrackingSummarizer(std::shared_ptr<engine::NoteSummarizer> inner) : inner_(std::move(inner)) {}
    bool is_available() override { return inner_->is_available(); }
    bool is_small_model() override { return inner_->is_small_model(); }
    std::string model_name() override { return inner_->model_name(); }
    std::optional<std::string> summarize_chunk(const std::vector<engine::Segment>& s) override {
        return inner_->summarize_chunk(s);
    }
    std::optional<engine::Note> merge_summaries(const std::vector<std::string>& s) override {
        return remember(inner_->merge_summaries(s));
    }
    std::optional<engine::Note> summarize(std::vector<engine::Segment>& s) override {
        return remember(inner_->summarize(s));
    }
    std::optional<engine::Note> last() {
        std::lock_guard<std::mutex> l(mu_);
        return last_;
    }

private:
    std::optional<engine::Note> remember(std::optional<engine::Note> n) {
        std::lock_guard<std::mutex> l(mu_);
        last_ = n;
        return n;
    }
    std::shared_ptr<engine::NoteSummarizer> inner_;
    std::mutex mu_;
    std::optional<engine::Note> last_;
};

class EngineLivePipeline : public LivePipeline {
public:
    EngineLivePipeline(const ojson& settings, int chunk_seconds, std::shared_ptr<engine::Transcriber> preloaded) {
        engine::PipelineParts parts = engine::engine_pipeline_parts(settings);
        if (parts.summarizer) {
            tracker_ = std::make_shared<TrackingSummarizer>(parts.summarizer);
            parts.summarizer = tracker_;
        }
        folder_ = make_recording_folder();
        parts.write_chunk = [folder = folder_](const float* s, std::size_t frames, int rate, int ch) {
            return write_kept_chunk(folder, s, frames, rate, ch);
        };
        p_ = std::make_unique<engine::StreamingPipeline>(settings, std::move(parts), chunk_seconds);
        // The shared model is loaded already: the start loads none. The
        // pipeline keeps its own copy of the settings, with today's language.
        if (preloaded && preloaded->model())
            if (engine::Transcriber* t = engine::pipeline_transcriber(*p_)) {
                t->set_model(preloaded->model());
                std::cout << "  Återanvänder förladdad Whisper-modell" << std::endl;
            }
    }
    void start() override { p_->start(); }
    PipelineStop stop() override {
        PipelineStop r;
        r.note = p_->stop();
        if (tracker_)
            if (auto n = tracker_->last(); n && !n->empty() && *n == r.note) r.written_by_model = true;
        r.stop_warning = p_->get_progress().stop_warning;
        return r;
    }
    engine::PipelineProgress get_progress() const override { return p_->get_progress(); }
    std::string get_live_text() const override { return p_->get_live_text(); }
    engine::Segments get_live_transcript() const override { return p_->get_live_transcript(); }
    std::string kept_audio() const override {
        if (holds_audio(folder_)) return folder_.string();
        std::error_code ec;
        fs::remove(folder_, ec);  // nothing was recorded: no folder stays
        return {};
    }
    void discard_kept_audio() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

private:
    std::shared_ptr<TrackingSummarizer> tracker_;
    fs::path folder_;
    std::unique_ptr<engine::StreamingPipeline> p_;
};

struct RoutingSnapshot {
    std::mutex mu;
    ojson settings = ojson::object();
    std::string lang = "sv";
};

RoutingSnapshot& snapshot() {
    static RoutingSnapshot s;
    return s;
}

}  // namespace

void refresh_routing_snapshot(app::OmbrixApp& app) {
    RoutingSnapshot& s = snapshot();
    std::lock_guard<std::mutex> l(s.mu);
    s.settings = app.data().settings();
    s.lang = app::APP_LANG;
}

std::shared_ptr<PageEngine> make_engine_page_engine(app::OmbrixApp& app) {
    refresh_routing_snapshot(app);
    engine::RoutingSources src;
    src.engine_settings = [] { return nlohmann::json(app::TRANSCRIBE_CONFIG().snapshot()); };
    src.app_lang = [] {
        std::lock_guard<std::mutex> l(snapshot().mu);
        return snapshot().lang;
    };
    src.cloud_options = [] {
        std::lock_guard<std::mutex> l(snapshot().mu);
        return engine::CloudOptions::from_settings(nlohmann::json(snapshot().settings), app::APP_VERSION);
    };
    src.hand_usage = [&app](const ojson& usage) {
        app.tk().post([&app, usage] {
            ojson settings = app.data().settings();
            if (engine::track_claude_usage(settings, usage, [] {}) > 0)
                app._set_setting("claude_calls", settings["claude_calls"]);
        });
    };
    auto routing = std::make_shared<engine::SummaryRouting>(std::move(src));

    auto e = std::make_shared<PageEngine>();
    e->make_pipeline = [&app](const ojson& settings, int chunk_seconds) -> std::shared_ptr<LivePipeline> {
        return std::make_shared<EngineLivePipeline>(settings, chunk_seconds,
                                                    app::lang_state(app).preload->transcriber());
    };
    e->writers.run_summarize = [routing](const std::string& m, engine::Segments& s, const engine::StreamCallback& cb) {
        return routing->_run_summarize(m, s, cb);
    };
    e->writers.journ_run_summarize = [routing](const std::string& m, const engine::Segments& s,
                                               const engine::StreamCallback& cb) {
        return routing->_journ_run_summarize(m, s, cb);
    };
    e->writers.meet_run_summarize = [routing](const std::string& m, const engine::Segments& s,
                                              const engine::StreamCallback& cb) {
        return routing->_meet_run_summarize(m, s, cb);
    };
    e->writers.is_cloud = [routing](const std::string& m) { return routing->_is_claude_model(m); };
    e->writers.set_cloud_model_id = [routing](const std::string& id) { routing->set_claude_model_id("claude-haiku", id); };
    e->writers.cloud_models = [routing] {
        std::vector<std::string> names;
        for (const auto& [name, id] : routing->claude_models()) names.push_back(name);
        return names;
    };
    e->default_model = [] {
        const ojson v = app::TRANSCRIBE_CONFIG().get("llm_model", "");
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    e->now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    e->list_local_models = [] {
        engine::OllamaSummarizer client(nlohmann::json(app::TRANSCRIBE_CONFIG().snapshot()));
        return client.list_available_models();
    };
    e->before_run = [&app] { refresh_routing_snapshot(app); };
    return e;
}

}  // namespace omb::workspaces
