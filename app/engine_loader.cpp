#include "app/engine_loader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace omb::app {
using ojson = nlohmann::ordered_json;

namespace {

// Process-wide state, never destroyed: the loader thread is detached and may
// still run when the program ends.
struct LoaderState {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;  // the one-shot event: set once, never reset
    EngineImporter importer;
    std::atomic<bool> has_transcribe{false};
    std::mutex config_mutex;
    ojson config = ojson::object();
    std::once_flag started;
};

LoaderState& state() {
    static LoaderState* s = new LoaderState;
    return *s;
}

}  // namespace

void set_engine_importer(EngineImporter importer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().importer = std::move(importer);
}

void _bg_import_transcribe() {
    LoaderState& s = state();
    EngineImporter importer;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        importer = s.importer;
    }
    bool ok = false;
    if (importer) {
        try {
            ojson defaults = importer();
            TRANSCRIBE_CONFIG().update(defaults);
            ok = true;
        } catch (...) {
            // An engine that cannot be imported only leaves the flag false.
        }
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.has_transcribe.store(ok);
        s.ready = true;
    }
    s.cv.notify_all();
}

void start_engine_loader() {
    std::call_once(state().started, [] { std::thread(_bg_import_transcribe).detach(); });
}

bool _ensure_transcribe(double timeout) {
    LoaderState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (timeout > 0)
        s.cv.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return s.ready; });
    return s.has_transcribe.load();
}

bool has_transcribe() { return state().has_transcribe.load(); }

ojson TranscribeConfig::snapshot() const {
    std::lock_guard<std::mutex> lock(state().config_mutex);
    return state().config;
}

ojson TranscribeConfig::get(const std::string& key, const ojson& fallback) const {
    std::lock_guard<std::mutex> lock(state().config_mutex);
    auto it = state().config.find(key);
    return it != state().config.end() ? *it : fallback;
}

void TranscribeConfig::set(const std::string& key, ojson value) {
    std::lock_guard<std::mutex> lock(state().config_mutex);
    state().config[key] = std::move(value);
}

void TranscribeConfig::update(const ojson& defaults) {
    if (!defaults.is_object()) throw std::invalid_argument("DEFAULT_CONFIG is not an object");
    std::lock_guard<std::mutex> lock(state().config_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) state().config[it.key()] = it.value();
}

void TranscribeConfig::clear() {
    std::lock_guard<std::mutex> lock(state().config_mutex);
    state().config = ojson::object();
}

TranscribeConfig& TRANSCRIBE_CONFIG() {
    static TranscribeConfig* c = new TranscribeConfig;
    return *c;
}

}  // namespace omb::app
