// The narrow seam through which the workspace pages reach the engine: a live
// pipeline made from a copy of the engine settings, the note writers of the
// summary routing, the ticked models as workers see them, and the monotonic
// clock. The program fills it with the engine's own objects; tests fake it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/llm/ollama_client.h"
#include "engine/notes/note.h"
#include "engine/pipeline/segment.h"
#include "engine/pipeline/streaming_pipeline.h"

namespace omb::workspaces {

// What a pipeline's stop hands back.
struct PipelineStop {
    engine::Note note = engine::Note::object();
    // The pipeline's local model wrote the note (else the rule-based structurer did).
    bool written_by_model = false;
    std::string stop_warning;  // what the note lacks, "" when nothing
};

// One live recording. start and stop block and throw on failure; the readers
// may be called from the GUI thread while either runs.
class LivePipeline {
public:
    virtual ~LivePipeline() = default;
    virtual void start() = 0;
    virtual PipelineStop stop() = 0;
    virtual engine::PipelineProgress get_progress() const = 0;
    virtual std::string get_live_text() const = 0;
    virtual engine::Segments get_live_transcript() const = 0;
    // Where the recording's audio is kept until its result is shown ("" for nowhere).
    virtual std::string kept_audio() const { return {}; }
    // The result was shown: the kept audio goes.
    virtual void discard_kept_audio() {}
};

// `settings`: the per-recording copy of the engine settings.
using PipelineFactory =
    std::function<std::shared_ptr<LivePipeline>(const nlohmann::ordered_json& settings, int chunk_seconds)>;

// The routing's three writers; each may be called on any worker and never throws
// on a model's failure (an "_error" note or nothing).
struct NoteWriters {
    std::function<engine::MaybeNote(const std::string& model, engine::Segments& segments,
                                    const engine::StreamCallback& stream)> run_summarize;
    std::function<engine::MaybeNote(const std::string& model, const engine::Segments& segments,
                                    const engine::StreamCallback& stream)> journ_run_summarize, meet_run_summarize;
    std::function<bool(const std::string& model)> is_cloud;
    std::function<std::vector<std::string>()> cloud_models;
    // The remote model configuration names the provider's id of the cloud
    // model "claude-haiku"; later notes use it.
    std::function<void(const std::string& id)> set_cloud_model_id;
};

// The ticked models, in weight order, as the GUI thread last saw them.
class TickedModels {
public:
    void set(std::vector<std::string> names) {
        std::lock_guard<std::mutex> l(mu_);
        names_ = std::move(names);
    }
    std::vector<std::string> get() const {
        std::lock_guard<std::mutex> l(mu_);
        return names_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> names_;
};

struct PageEngine {
    PipelineFactory make_pipeline;
    NoteWriters writers;
    std::shared_ptr<TickedModels> ticked = std::make_shared<TickedModels>();
    // The engine's default local model ("" for none).
    std::function<std::string()> default_model;
    // Seconds on a monotonic clock.
    std::function<double()> now;
    // The local models the runtime lists, in its order; empty when it lists none
    // or cannot be reached. Called on a worker.
    std::function<std::vector<std::string>()> list_local_models;
    // GUI thread, before each start, stop and import: refreshes the copies of
    // the settings that the writers read on their workers. May be empty.
    std::function<void()> before_run;
};

}  // namespace omb::workspaces
