#include "setup/bg_whisper_download.h"
#include "setup/model_jobs.h"

#include <thread>

#include "app/engine_loader.h"
#include "engine/hub_transport.h"
#include "engine/whisper/hf_hub.h"
#include "lang/omb_lang.h"
#include "platform/log_sink.h"
#include "platform/utf8.h"

namespace omb::setup {

std::string short_model_name(const std::string& model_id) {
    const auto slash = model_id.rfind('/');
    return slash == std::string::npos ? model_id : model_id.substr(slash + 1);
}

struct SpeechModelDownload::Shared {
    tk::Interp& tk;
    app::BgWhisperDownload& record;
    SpeechDownloadSeams seams;
    unsigned generation = 0;  // GUI thread only
};

namespace {

void fill_defaults(SpeechDownloadSeams& s) {
    if (!s.engine_ready) s.engine_ready = [](double seconds) { return app::_ensure_transcribe(seconds); };
    if (!s.model_for_language)
        s.model_for_language = [](const std::string& code) -> std::string {
            auto pack = lang::get_language(code);
            if (!pack) return "";
            auto it = pack->find("whisper_model");
            return it != pack->end() && it->is_string() ? it->get<std::string>() : "";
        };
    if (!s.is_cached)
        s.is_cached = [](const std::string& id) {
            try {
                return whisper::hf::find_snapshot(whisper::hf::default_cache_dir(), id).has_value();
            } catch (const std::exception&) {
                return false;  // the download goes ahead and reports what is wrong
            }
        };
    if (!s.engine_settings) s.engine_settings = [] { return app::TRANSCRIBE_CONFIG().snapshot(); };
    if (!s.load)
        s.load = [](const nlohmann::ordered_json& config) {
            auto t = std::make_shared<engine::Transcriber>(config);
            t->_load_model();
            return t;
        };
    if (!s.fetch_files)
        s.fetch_files = [](const std::string& id) {
            whisper::hf::DownloadOptions o;
            o.transport = &engine::hub_transport();
            whisper::hf::ensure_runtime_files(id, o);
        };
}

}  // namespace

SpeechModelDownload::SpeechModelDownload(tk::Interp& tk, app::BgWhisperDownload& record, SpeechDownloadSeams seams)
    : shared_(std::make_shared<Shared>(Shared{tk, record, std::move(seams)})) {
    fill_defaults(shared_->seams);
}

unsigned SpeechModelDownload::generation() const { return shared_->generation; }

void SpeechModelDownload::start(const std::string& code) {
    auto& s = *shared_;
    if (!s.seams.engine_ready(5.0)) return;
    std::string id;
    try {
        id = s.seams.model_for_language(code);
    } catch (const std::exception&) {
        return;
    }
    if (id.empty()) return;
    if (s.seams.is_cached(id)) return;

    const unsigned gen = ++s.generation;
    const std::string short_name = short_model_name(id);
    s.record = app::BgWhisperDownload{true, code, id, "Downloading " + short_name + "...", false, false, ""};
    nlohmann::ordered_json config = s.seams.engine_settings();
    if (!config.is_object()) config = nlohmann::ordered_json::object();
    config["model"] = id;
    config["language"] = code;

    std::thread([shared = shared_, gen, id, code, short_name, config = std::move(config)] {
        std::shared_ptr<engine::Transcriber> loaded;
        std::string error;
        // One job per model: a recovery dialog's or the Settings card's download
        // of this model attaches to this one (or this one to theirs) instead of
        // fetching it twice. Only the job that ran holds a loaded model.
        const JobOutcome got = ModelJobs::shared().run("hf:" + id, [&](const ModelJobs::Lines&) {
            try {
                loaded = shared->seams.load(config);
            } catch (const engine::RuntimeNotInstalled&) {
                shared->seams.fetch_files(id);
            }
            return JobOutcome{true, "", 0};
        });
        if (!got.ok) error = got.error.empty() ? "unknown error" : got.error;
        shared->tk.post([shared, gen, id, code, short_name, loaded = std::move(loaded), error] {
            // A later download owns the record and the preload.
            if (gen != shared->generation) return;
            auto& r = shared->record;
            if (error.empty()) {
                r.status = short_name + " ready";
                r.success = true;
                r.error.clear();
            } else {
                r.status = "Error: " + utf8_substr(error, 0, 60);
                r.error = utf8_substr(error, 0, 80);
                r.success = false;
            }
            r.done = true;
            r.active = false;
            if (!loaded || !shared->seams.use_as_preload) return;
            // The settings may have moved on while the model loaded.
            const auto now = shared->seams.engine_settings();
            if (now.is_object() && now.value("model", "") == id && now.value("language", "") == code)
                shared->seams.use_as_preload(loaded);
        });
    }).detach();
    platform::log_line("[wizard] Background whisper download started: " + id);
}

}  // namespace omb::setup
