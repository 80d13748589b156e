// The speech model loaded once in the background and shared by every
// recording, import and watched file. A language switch drops it and starts a
// new load; a load that ends after a later switch is thrown away, so the model
// in use always belongs to the language in force.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/transcriber.h"

namespace omb::app {

class SpeechPreload : public std::enable_shared_from_this<SpeechPreload> {
public:
    // The settings a preload copies; by default TRANSCRIBE_CONFIG.
    using SettingsSource = std::function<nlohmann::ordered_json()>;
    explicit SpeechPreload(SettingsSource settings = {});

    // The start-up sequence has applied the saved language and the remote
    // model configuration: preloads may copy the settings from now on.
    void settings_ready();
    // Starts one preload on its own detached thread. It waits for
    // settings_ready, then copies the settings and takes the current switch
    // generation in one step, loads, and publishes only if no switch came since.
    void start();
    // A switch: runs `change_settings` (the new model and language) and moves
    // the generation on in one step, and drops the preloaded model.
    void drop(const std::function<void()>& change_settings = {});
    // Publishes a transcriber whose model someone else loaded (a finished
    // speech-model download) for the current generation.
    void publish(std::shared_ptr<engine::Transcriber> t);
    // The window is gone: a preload still waiting for the settings ends.
    void cancel();

    // The preloaded transcriber, or null while there is none.
    std::shared_ptr<engine::Transcriber> transcriber() const;
    bool ready() const { return static_cast<bool>(transcriber()); }
    std::uint64_t generation() const;

private:
    void run_one();
    bool publish_for(std::uint64_t generation, std::shared_ptr<engine::Transcriber> t);

    SettingsSource settings_;
    mutable std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool settings_ready_ = false;
    bool cancelled_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<engine::Transcriber> transcriber_;
};

}  // namespace omb::app
