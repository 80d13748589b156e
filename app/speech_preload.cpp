#include "app/speech_preload.h"

#include <thread>

#include "app/engine_loader.h"
#include "platform/log_sink.h"

namespace omb::app {

SpeechPreload::SpeechPreload(SettingsSource settings) : settings_(std::move(settings)) {
    if (!settings_) settings_ = [] { return TRANSCRIBE_CONFIG().snapshot(); };
}

void SpeechPreload::settings_ready() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ready_ = true;
    }
    ready_cv_.notify_all();
}

void SpeechPreload::start() {
    // The thread holds the object: it may outlive the window.
    std::thread([self = shared_from_this()] { self->run_one(); }).detach();
}

void SpeechPreload::run_one() {
    std::uint64_t generation = 0;
    nlohmann::ordered_json config;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_cv_.wait(lock, [&] { return settings_ready_ || cancelled_; });
        if (cancelled_) return;
        // Under the lock a switch also holds: these settings belong to this generation.
        generation = generation_;
        config = settings_();
    }
    std::string model_id;
    if (auto it = config.find("model"); it != config.end() && it->is_string()) model_id = it->get<std::string>();
    try {
        auto t = std::make_shared<engine::Transcriber>(config);
        t->_load_model();
        if (publish_for(generation, t)) {
            const std::string last = model_id.substr(model_id.rfind('/') + 1);
            platform::log_line("  Whisper-modell förladdad (" + last + ")");
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation == generation_) platform::log_line(std::string("  ⚠ Kunde ej förladda Whisper: ") + e.what());
    }
}

bool SpeechPreload::publish_for(std::uint64_t generation, std::shared_ptr<engine::Transcriber> t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return false;  // a switch came in between
    transcriber_ = std::move(t);
    return true;
}

void SpeechPreload::drop(const std::function<void()>& change_settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (change_settings) change_settings();
    ++generation_;
    transcriber_.reset();
}

void SpeechPreload::publish(std::shared_ptr<engine::Transcriber> t) {
    std::lock_guard<std::mutex> lock(mutex_);
    transcriber_ = std::move(t);
}

void SpeechPreload::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    ready_cv_.notify_all();
}

std::shared_ptr<engine::Transcriber> SpeechPreload::transcriber() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transcriber_;
}

std::uint64_t SpeechPreload::generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

}  // namespace omb::app
