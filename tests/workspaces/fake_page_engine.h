// A scripted stand-in for the pages' engine seam: pipelines that say what
// they were given and what was done to them, note writers per model, and a
// clock the test moves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "workspaces/page_engine.h"

namespace omb::workspaces::testing {

struct PipelineScript {
    engine::Segments segments;
    engine::Note note = engine::Note::object();
    bool written_by_model = false;
    std::string stop_warning;
    double start_delay = 0, stop_delay = 0;
    std::string start_error, stop_error;
    std::string kept;  // where the audio is said to be kept
};

class FakePipeline : public LivePipeline {
public:
    FakePipeline(PipelineScript s, nlohmann::ordered_json settings) : s_(std::move(s)), settings(std::move(settings)) {}
    void start() override {
        std::this_thread::sleep_for(std::chrono::duration<double>(s_.start_delay));
        std::lock_guard<std::mutex> l(mu_);
        start_done_ = true;
        cv_.notify_all();
        if (!s_.start_error.empty()) throw std::runtime_error(s_.start_error);
        stream_open = true;
    }
    PipelineStop stop() override {
        {
            // As the real pipeline: a stop waits for the start.
            std::unique_lock<std::mutex> l(mu_);
            cv_.wait(l, [&] { return start_done_; });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(s_.stop_delay));
        stream_open = false;
        stopped = true;
        if (!s_.stop_error.empty()) throw std::runtime_error(s_.stop_error);
        return {s_.note, s_.written_by_model, s_.stop_warning};
    }
    engine::PipelineProgress get_progress() const override {
        engine::PipelineProgress p;
        p.chunks_total = 2;
        p.chunks_done = 1;
        p.segments = static_cast<int>(s_.segments.size());
        return p;
    }
    std::string get_live_text() const override {
        std::string t;
        for (const auto& seg : s_.segments) t += (t.empty() ? "" : " ") + seg.text;
        return t;
    }
    engine::Segments get_live_transcript() const override { return s_.segments; }
    std::string kept_audio() const override { return s_.kept; }
    void discard_kept_audio() override { discarded = true; }

    std::atomic<bool> stream_open{false}, stopped{false}, discarded{false};
    const nlohmann::ordered_json settings;

private:
    PipelineScript s_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool start_done_ = false;
};

struct WriterScript {
    engine::MaybeNote note;
    double delay = 0;
    std::vector<std::string> pieces;  // streamed first
};

struct FakeEngine {
    std::shared_ptr<PageEngine> engine = std::make_shared<PageEngine>();
    std::vector<PipelineScript> scripts;  // one per pipeline made, in order; then empty ones
    std::vector<std::shared_ptr<FakePipeline>> made;
    std::map<std::string, WriterScript> writers;
    std::vector<std::string> writer_calls;
    std::atomic<double> now{1000};
    std::mutex mu;

    FakeEngine() {
        engine->make_pipeline = [this](const nlohmann::ordered_json& settings, int) {
            std::lock_guard<std::mutex> l(mu);
            PipelineScript s = made.size() < scripts.size() ? scripts[made.size()] : PipelineScript{};
            auto p = std::make_shared<FakePipeline>(s, settings);
            made.push_back(p);
            return std::static_pointer_cast<LivePipeline>(p);
        };
        auto write = [this](const std::string& model, const engine::StreamCallback& cb) -> engine::MaybeNote {
            WriterScript w;
            {
                std::lock_guard<std::mutex> l(mu);
                writer_calls.push_back(model);
                if (writers.count(model)) w = writers[model];
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(w.delay));
            if (cb)
                for (const auto& p : w.pieces) cb(p);
            return w.note;
        };
        engine->writers.run_summarize = [write](const std::string& m, engine::Segments&,
                                                const engine::StreamCallback& cb) { return write(m, cb); };
        engine->writers.journ_run_summarize = [write](const std::string& m, const engine::Segments&,
                                                      const engine::StreamCallback& cb) { return write(m, cb); };
        engine->writers.meet_run_summarize = engine->writers.journ_run_summarize;
        engine->writers.is_cloud = [](const std::string& m) { return m == "claude-haiku"; };
        engine->writers.cloud_models = [] { return std::vector<std::string>{"claude-haiku"}; };
        engine->default_model = [] { return std::string("gemma4:e4b"); };
        engine->now = [this] { return now.load(); };
    }
    std::shared_ptr<FakePipeline> pipeline(std::size_t i) {
        std::lock_guard<std::mutex> l(mu);
        return i < made.size() ? made[i] : nullptr;
    }
    std::size_t pipelines() {
        std::lock_guard<std::mutex> l(mu);
        return made.size();
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> l(mu);
        return writer_calls;
    }
};

inline engine::Segments said(std::initializer_list<const char*> texts) {
    engine::Segments out;
    double t = 0;
    for (const char* s : texts) {
        engine::Segment seg;
        seg.start = t;
        seg.end = t + 2;
        seg.text = s;
        out.push_back(seg);
        t += 2;
    }
    return out;
}

}  // namespace omb::workspaces::testing
