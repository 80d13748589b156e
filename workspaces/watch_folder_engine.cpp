#include "workspaces/watch_folder_engine.h"

#include <chrono>
#include <future>
#include <mutex>

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "engine/llm/summary_routing.h"
#include "engine/transcriber.h"

namespace omb::workspaces {

using ojson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::vector<std::string> watch_models(PageKind page, const std::vector<std::string>& ticked,
                                      const std::string& default_model) {
    if (page == PageKind::dictation) return {};
    if (ticked.empty()) return default_model.empty() ? std::vector<std::string>{} : std::vector{default_model};
    if (page == PageKind::consultation) return ticked;
    return {ticked.front()};
}

ModelStep make_model_step(WatchWriters w) {
    return [w = std::move(w)](PageKind page, const engine::Segments& segments, const ModelStepProgress& progress) {
        std::vector<ModelOutcome> outcomes;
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

TranscribeFile make_file_transcriber() {
    auto holder = std::make_shared<std::pair<std::mutex, std::shared_ptr<engine::Transcriber>>>();
    return [holder](const std::string& path, const std::function<void(const std::string&)>& progress) {
        std::shared_ptr<engine::Transcriber> t;
        {
            std::lock_guard<std::mutex> l(holder->first);
            if (!holder->second) holder->second = std::make_shared<engine::Transcriber>(app::TRANSCRIBE_CONFIG().snapshot());
            t = holder->second;
        }
        return t->transcribe(path, progress, false);
    };
}

namespace {

// What the loops read of the GUI thread's state, fetched there on demand;
// the last answer stands in when the GUI thread is busy.
struct GuiSnapshot {
    std::mutex mu;
    ojson settings = ojson::object();
    std::string lang = "sv";
};

void refresh(app::OmbrixApp& app, GuiSnapshot& s) {
    std::lock_guard<std::mutex> l(s.mu);
    s.settings = app.data().settings();
    s.lang = app::APP_LANG;
}

void refresh_from_worker(app::OmbrixApp& app, const std::shared_ptr<GuiSnapshot>& s) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    app.tk().post([&app, s, done] {
        refresh(app, *s);
        done->set_value();
    });
    f.wait_for(std::chrono::seconds(2));
}

}  // namespace

std::function<WatchFolderServices(PageKind)> engine_watch_services(app::OmbrixApp& app) {
    auto snap = std::make_shared<GuiSnapshot>();
    refresh(app, *snap);
    engine::RoutingSources src;
    src.engine_settings = [] { return nlohmann::json(app::TRANSCRIBE_CONFIG().snapshot()); };
    src.app_lang = [snap] {
        std::lock_guard<std::mutex> l(snap->mu);
        return snap->lang;
    };
    src.cloud_options = [snap] {
        std::lock_guard<std::mutex> l(snap->mu);
        return engine::CloudOptions::from_settings(nlohmann::json(snap->settings), app::APP_VERSION);
    };
    src.hand_usage = [&app](const ojson& usage) {
        app.tk().post([&app, usage] {
            ojson settings = app.data().settings();
            if (engine::track_claude_usage(settings, usage, [] {}) > 0)
                app._set_setting(app::settings_key::claude_calls, settings["claude_calls"]);
        });
    };
    auto routing = std::make_shared<engine::SummaryRouting>(std::move(src));
    WatchWriters w;
    w.run_summarize = [routing](const std::string& m, engine::Segments& s, const engine::StreamCallback& cb) {
        return routing->_run_summarize(m, s, cb);
    };
    w.journ_run_summarize = [routing](const std::string& m, const engine::Segments& s, const engine::StreamCallback& cb) {
        return routing->_journ_run_summarize(m, s, cb);
    };
    w.meet_run_summarize = [routing](const std::string& m, const engine::Segments& s, const engine::StreamCallback& cb) {
        return routing->_meet_run_summarize(m, s, cb);
    };
    // Read at the model step, as every flow takes the ticks when its model step starts.
    w.ticked = [&app, snap] {
        refresh_from_worker(app, snap);
        std::lock_guard<std::mutex> l(snap->mu);
        std::vector<std::string> names;
        const auto it = snap->settings.find(std::string(app::settings_key::llm_selected));
        if (it != snap->settings.end() && it->is_array())
            for (const auto& v : *it)
                if (v.is_string() && !v.get<std::string>().empty()) names.push_back(v.get<std::string>());
        return names;
    };
    w.default_model = [] {
        const ojson v = app::TRANSCRIBE_CONFIG().get("llm_model", "");
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    ModelStep step = make_model_step(std::move(w));
    // One recogniser for all four pages: it decodes concurrent calls with one model.
    TranscribeFile transcribe = make_file_transcriber();
    return [step, transcribe](PageKind kind) {
        WatchFolderServices s;
        s.transcribe = transcribe;
        if (kind != PageKind::dictation) s.models = step;
        return s;
    };
}

}  // namespace omb::workspaces
