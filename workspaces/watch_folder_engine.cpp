#include "workspaces/watch_folder_engine.h"

#include <chrono>
#include <future>
#include <mutex>
#include <optional>

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/transcription_language.h"
#include "engine/transcriber.h"
#include "workspaces/model_choice.h"

namespace omb::workspaces {

using Clock = std::chrono::steady_clock;

std::vector<std::string> watch_models(PageKind page, const std::vector<std::string>& ticked,
                                      const std::string& default_model) {
    return choose_models(page, Flow::watch_folder, ticked, default_model, nullptr).models;
}

ModelStep make_model_step(WatchWriters w) {
    return [w = std::move(w)](PageKind page, const engine::Segments& segments, const ModelStepProgress& progress) {
        std::vector<ModelOutcome> outcomes;
        if (w.before_models) w.before_models();
        const std::vector<std::string> models =
            watch_models(page, w.ticked ? w.ticked() : std::vector<std::string>{},
                         w.default_model ? w.default_model() : std::string());
        for (std::size_t i = 0; i < models.size(); ++i) {
            ModelOutcome o;
            o.model = models[i];
            if (progress.starting) progress.starting(i, models.size(), o.model);
            const auto started = Clock::now();
            const engine::StreamCallback stream = [&](const std::string& piece) {
                if (progress.piece) progress.piece(piece);
            };
            try {
                engine::Segments copy = segments;  // the speaker guess writes into it
                if (page == PageKind::consultation) o.note = w.run_summarize(o.model, copy, stream);
                else if (page == PageKind::interview) o.note = w.journ_run_summarize(o.model, copy, stream);
                else o.note = w.meet_run_summarize(o.model, copy, stream);
                o.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            } catch (const std::exception& e) {
                o.exception = e.what();
            }
            outcomes.push_back(std::move(o));
        }
        return outcomes;
    };
}

TranscribeFile make_file_transcriber(std::shared_ptr<app::SpeechPreload> preload) {
    auto holder = std::make_shared<std::pair<std::mutex, std::shared_ptr<engine::Transcriber>>>();
    return [holder, preload](const std::string& path, const std::function<void(const std::string&)>& progress) {
        std::shared_ptr<engine::Transcriber> t = preload ? preload->transcriber() : nullptr;
        if (!t) {
            // Its model comes from the shared cache: a new one after a switch loads only what changed.
            const nlohmann::ordered_json settings = app::TRANSCRIBE_CONFIG().snapshot();
            std::lock_guard<std::mutex> l(holder->first);
            if (!holder->second || holder->second->config != settings)
                holder->second = std::make_shared<engine::Transcriber>(settings);
            t = holder->second;
        }
        return t->transcribe(path, progress, false);
    };
}

std::function<WatchFolderServices(PageKind)> engine_watch_services(app::OmbrixApp& app,
                                                                   std::shared_ptr<PageEngine> engine) {
    std::optional<ModelStep> step;
    if (engine) {
        WatchWriters w;
        w.run_summarize = engine->writers.run_summarize;
        w.journ_run_summarize = engine->writers.journ_run_summarize;
        w.meet_run_summarize = engine->writers.meet_run_summarize;
        w.ticked = [ticked = engine->ticked] { return ticked->get(); };
        w.default_model = engine->default_model;
        // The settings copies are refreshed on the GUI thread; a busy one is not waited for long.
        w.before_models = [&app, refresh = engine->before_run] {
            if (!refresh) return;
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> f = done->get_future();
            app.tk().post([refresh, done] {
                refresh();
                done->set_value();
            });
            f.wait_for(std::chrono::seconds(2));
        };
        step = make_model_step(std::move(w));
    }
    // One recogniser for all four pages: it decodes concurrent calls with one model.
    TranscribeFile transcribe = make_file_transcriber(app::lang_state(app).preload);
    return [step, transcribe](PageKind kind) {
        WatchFolderServices s;
        s.transcribe = transcribe;
        if (kind != PageKind::dictation && step) s.models = *step;
        return s;
    };
}

}  // namespace omb::workspaces
