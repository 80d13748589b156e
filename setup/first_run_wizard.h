// The first-run wizard: the user's language (step 1), then cloud or local
// processing (step 2), saved as they are chosen; local processing without the
// runtime hands over to the local-AI wizard. Modal; GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "setup/hardware.h"
#include "setup/local_ai_wizard.h"
#include "tk/interp.h"

namespace omb::setup {

// The languages of step 1, in their order: code and button label.
const std::vector<std::pair<std::string_view, std::string_view>>& wizard_languages();

struct FirstRunSeams {
    // A saved setting, or null.
    std::function<nlohmann::ordered_json(std::string_view key)> get_setting;
    // Saves one setting (the data file is written at once).
    std::function<void(std::string_view key, nlohmann::ordered_json value)> set_setting;
    // Runs on a worker thread (the card query may take seconds); default: get_hw_info.
    std::function<HardwareInfo()> hardware;
    std::function<std::optional<std::string>()> find_ollama;      // default: the runtime search
    // The local-AI wizard; default: show_local_ai_wizard with `local_ai`.
    std::function<std::optional<std::string>(tk::Interp&, LocalAiWizardSeams)> local_ai_wizard;
    LocalAiWizardSeams local_ai;  // its tiers are filled from the chosen language
    // The model the local-AI wizard pulled, for the engine; default: the
    // engine settings' llm_model.
    std::function<void(const std::string& model)> use_local_model;
    // Puts the language's speech model and language into the engine
    // settings; default: only once the engine has loaded (waits up to 5 s).
    std::function<void(const std::string& lang)> apply_speech_model;
    // Starts the background speech-model download for the language chosen at
    // "Next →". Empty: none.
    std::function<void(const std::string& lang)> start_speech_download;
    std::string logo_image;  // Tk image shown above each step's title; "" for none
};

// Blocks until the wizard is gone; true when "Get started →" finished it.
bool show_first_run_wizard(tk::Interp& tk, int start_step, FirstRunSeams seams);

}  // namespace omb::setup
