// The speech model of the language chosen in the first-run wizard, fetched in
// the background so that it is ready by the first recording. The progress
// record belongs to the GUI thread: the worker only posts its results there,
// and only the newest download writes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/omb_app.h"
#include "engine/transcriber.h"
#include "tk/interp.h"

namespace omb::setup {

struct SpeechDownloadSeams {
    // Waits for the engine; false when it is not there in time. Default: the engine loader.
    std::function<bool(double seconds)> engine_ready;
    // The language pack's speech model ("" when none). Default: the packs.
    std::function<std::string(const std::string& code)> model_for_language;
    // The model is in the hub cache already. Default: a snapshot in the cache.
    std::function<bool(const std::string& model_id)> is_cached;
    // The engine settings (GUI thread). Default: TRANSCRIBE_CONFIG.
    std::function<nlohmann::ordered_json()> engine_settings;
    // Worker thread: a transcriber for `config` with its model loaded, which
    // fetches a missing model. Default: engine::Transcriber.
    std::function<std::shared_ptr<engine::Transcriber>(const nlohmann::ordered_json& config)> load;
    // Worker thread: only the model's files into the cache, used when the
    // speech runtime is not installed. Default: the hub client.
    std::function<void(const std::string& model_id)> fetch_files;
    // GUI thread: a loaded transcriber whose model and language are still the
    // engine's settings. Empty: nothing is preloaded.
    std::function<void(std::shared_ptr<engine::Transcriber>)> use_as_preload;
};

// The part of a model id after its last slash.
std::string short_model_name(const std::string& model_id);

class SpeechModelDownload {
public:
    // `record` must outlive every download (the app's record lives for the process).
    SpeechModelDownload(tk::Interp& tk, app::BgWhisperDownload& record, SpeechDownloadSeams seams = {});
    // GUI thread; may wait up to 5 s for the engine. Starts nothing when the
    // engine is missing, the language has no speech model or it is cached.
    void start(const std::string& lang_code);
    // Downloads started so far.
    unsigned generation() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace omb::setup
