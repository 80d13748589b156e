// The local-AI wizard: get the runtime from its download page, pull a model
// of a chosen tier, then start. Modal; GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/model_tiers.h"
#include "tk/interp.h"

namespace omb::setup {

inline constexpr const char* kOllamaDownloadPage = "https://ollama.com/download/linux";

struct LocalAiWizardSeams {
    std::vector<ModelTier> tiers;  // all three; unavailable ones are not shown
    std::string hardware_summary;
    std::function<std::optional<std::string>()> find_ollama;     // default: the runtime search
    std::function<bool(const std::string& url)> open_url;        // default: the browser
    // Runs on a worker thread; default: the server check, then `ollama pull`.
    std::function<bool(const std::string& ollama, const std::string& model,
                       const std::function<void(const std::string&)>& on_line, std::string* error)>
        pull;
    // GUI thread, after a successful pull: the model checkbox row lists the
    // new model. Default: the row's refresh hook (nothing before the pages exist).
    std::function<void()> refresh_models;
    int poll_ms = 3000;
    std::string robot_icon;  // Tk image left of the heading; "" gives an emoji
};

// Blocks until the wizard is closed. The pulled model's id when the user
// pressed "Get started" after a successful pull; none for any other way out.
std::optional<std::string> show_local_ai_wizard(tk::Interp& tk, LocalAiWizardSeams seams);

}  // namespace omb::setup
