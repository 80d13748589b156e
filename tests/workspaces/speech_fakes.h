// A speech-model loader for the page tests: models that decode to nothing,
// loads that can be held at a gate, and a record of every load asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/transcriber.h"
#include "tests/fakes/whisper/scripted_model.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

namespace omb::workspaces::testing {

inline std::shared_ptr<const engine::SpeechModel> silent_model(const std::string& id) {
    static auto tok = std::make_shared<const whisper::Tokenizer>(
        whisper::Tokenizer::from_json_text(whisper::testing::make_tokenizer_json()));
    auto m = std::make_shared<engine::SpeechModel>();
    m->id = id;
    const int eot = tok->special().eot;
    m->network = std::make_shared<whisper::testing::ScriptedModel>(
        51865, [eot](const std::vector<int>&) { return whisper::testing::logprob_row(51865, {{eot, 0.99f}}); });
    m->tokenizer = tok;
#ifdef OMB_VAD_MODEL
    static auto vad =
        std::make_shared<const whisper::vad::SileroModel>(whisper::vad::SileroModel::load(OMB_VAD_MODEL));
    m->vad = vad;
#endif
    return m;
}

// Installs itself as the loader; ids in `held` wait until release(id).
class FakeLoader {
public:
    FakeLoader() {
        engine::set_speech_model_loader([this](const std::string& id, const std::string&, const std::string&) {
            std::unique_lock<std::mutex> l(mu_);
            loads_.push_back(id);
            cv_.notify_all();
            cv_.wait(l, [&] { return !held_.count(id); });
            return silent_model(id);
        });
    }
    ~FakeLoader() { engine::set_speech_model_loader({}); }
    void hold(const std::string& id) {
        std::lock_guard<std::mutex> l(mu_);
        held_.insert(id);
    }
    void release(const std::string& id) {
        std::lock_guard<std::mutex> l(mu_);
        held_.erase(id);
        cv_.notify_all();
    }
    std::vector<std::string> loads() {
        std::lock_guard<std::mutex> l(mu_);
        return loads_;
    }
    // Waits (up to 10 s) until `n` loads of `id` have begun.
    bool wait_for_load(const std::string& id, int n = 1) {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] {
            int k = 0;
            for (const auto& s : loads_) k += s == id;
            return k >= n;
        });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::string> held_;
    std::vector<std::string> loads_;
};

// Makes each id look installed in the model cache under `hub`.
inline void install_models(const std::filesystem::path& hub, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        std::string folder = "models--" + id;
        folder.replace(folder.find('/'), 1, "--");
        std::filesystem::create_directories(hub / folder / "snapshots");
    }
}

}  // namespace omb::workspaces::testing
